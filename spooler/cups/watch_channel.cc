#include "spooler/cups/watch_channel.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "spooler/cups/printer_status.h"

namespace brindlecot {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A program killed without closing its watch leaves its subscription for at
// most this long; renewed well before it ends, twice over.
constexpr int kLeaseSeconds = 120;
constexpr auto kRenewAfter = std::chrono::seconds(40);
// The pause after a failed request, doubling up to the longest.
constexpr milliseconds kFirstPause{500};
constexpr milliseconds kLongestPause{30000};
// The jobs of a printer remembered as done, against a late event of theirs.
constexpr size_t kEndedKept = 64;
// How many times a job that was made held is asked whether it still is,
// where the server does not say whether its document has come.
constexpr int kSettleChecks = 5;
// How long close() lets a subscription being made come, to cancel it: a
// server that does not answer is not waited for longer, and its lease ends
// what it made.
constexpr milliseconds kSubscribingWait{2000};
// While a server's events come faster than it keeps them, everything is read
// again at least this often.
constexpr milliseconds kFloodCatchUp{10000};

Observation PrinterSeen(const PrinterState& printer) {
  Observation seen;
  seen.kind = Observation::Kind::kPrinter;
  seen.printer = printer;
  return seen;
}

Observation Removed(const std::string& printerName) {
  Observation seen = Observation::Of(Observation::Kind::kRemoved);
  seen.printerName = printerName;
  return seen;
}

bool IsDoneState(int jobState) {
  JobAttributes job;
  job.state = jobState;
  return IsDone(ToJobStatus(job).state);
}

// Never destroyed: a watch may end while the process does.
std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<std::string, std::shared_ptr<Channel>>& Registry() {
  static auto* channels = new std::map<std::string, std::shared_ptr<Channel>>;
  return *channels;
}

}  // namespace

std::string ChannelRequest::Key() const {
  std::string key;
  auto add = [&](const std::string& part) {
    key += part;
    key += '\0';
  };
  add(target.server);
  add(std::to_string(target.port));
  add(std::to_string(target.encryption));
  add(target.user);
  add(target.password ? "=" + *target.password : "-");
  add(uri);
  add(names ? "listed" : "*");
  add(jobs ? "jobs" : "printers");
  add(std::to_string(intervalMs));
  return key;
}

Channel::Channel(ChannelRequest asked)
    : asked_(std::move(asked)),
      key_(asked_.Key()),
      link_(asked_.target, asked_.uri),
      deviceLink_(asked_.target, asked_.uri),
      mode_(asked_.uri.empty() ? WatchMode::kSubscription
                               : WatchMode::kLongPoll) {}

Channel::~Channel() { Stop(); }

std::shared_ptr<Channel> Channel::Join(const ChannelRequest& asked,
                                       ChannelListener* listener) {
  auto tap = std::make_shared<Tap>();
  tap->listener = listener;
  if (asked.ListsQueues()) {
    tap->names = asked.names;
    tap->counted = false;
  }
  std::lock_guard<std::mutex> registry(RegistryMutex());
  std::string key = asked.Key();
  auto found = Registry().find(key);
  if (found != Registry().end()) {
    std::shared_ptr<Channel> channel = found->second;
    {
      std::lock_guard<std::mutex> lock(channel->mutex_);
      channel->taps_.push_back(tap);
      channel->joiners_ = true;
      if (asked.ListsQueues()) channel->namesChanged_ = true;
      // A long poll may hold for half a minute: the joiner is served now.
      if (channel->inLongPoll_) channel->link_.Interrupt();
    }
    channel->wake_.notify_all();
    return channel;
  }
  auto channel = std::make_shared<Channel>(asked);
  tap->joining = false;  // the first read is everyone's
  channel->taps_.push_back(tap);
  if (asked.ListsQueues()) channel->namesChanged_ = true;
  Registry().emplace(key, channel);
  channel->Start();
  return channel;
}

void Channel::Leave(const std::shared_ptr<Channel>& channel,
                    ChannelListener* listener) {
  std::shared_ptr<Tap> tap;
  bool last = false;
  {
    std::lock_guard<std::mutex> registry(RegistryMutex());
    std::lock_guard<std::mutex> lock(channel->mutex_);
    auto& taps = channel->taps_;
    auto at = std::find_if(taps.begin(), taps.end(), [&](const auto& t) {
      return t->listener == listener;
    });
    if (at != taps.end()) {
      tap = *at;
      taps.erase(at);
      if (tap->names) channel->namesChanged_ = true;
    }
    last = taps.empty();
    auto registered = Registry().find(channel->key_);
    if (last && registered != Registry().end() &&
        registered->second == channel) {
      Registry().erase(registered);
    }
  }
  if (tap != nullptr) {
    // Once a call in progress has returned, none follows.
    std::lock_guard<std::mutex> calls(tap->mutex);
    tap->active = false;
  }
  if (last) channel->Stop();
}

void Channel::Start() {
  thread_ = std::thread([this] { Run(); });
  if (!asked_.uri.empty()) deviceThread_ = std::thread([this] { AskDevice(); });
}

void Channel::Stop() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    // A subscription being made is let come, to be cancelled: cut off, the
    // server makes it all the same and nobody learns its id.
    subscribed_.wait_for(lock, kSubscribingWait, [&] { return !subscribing_; });
    // Inside the lock: the thread, once it sees stopping_, may open a
    // connection of its own to cancel the subscription, which this must
    // not reach.
    link_.Interrupt();
    deviceLink_.Interrupt();
  }
  wake_.notify_all();
  deviceWake_.notify_all();
  for (std::thread* thread : {&thread_, &deviceThread_}) {
    if (thread->joinable() && thread->get_id() != std::this_thread::get_id()) {
      thread->join();
    }
  }
}

void Channel::AskDevice() {
  std::optional<PrinterState> said;  // what the device said last
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    deviceWake_.wait_for(lock, milliseconds(asked_.intervalMs));
    if (stopping_ || !inLongPoll_) continue;
    lock.unlock();
    // A failure is the long poll's to tell.
    SpoolerError error;
    QueueAnswer answer;
    bool read = (deviceLink_.open() || deviceLink_.Open(&error)) &&
                deviceLink_.ReadPrinter("", &answer, &error) == Answer::kDone;
    if (!read) deviceLink_.Close();
    PrinterState now = StateOf(asked_.uri, answer);
    bool changed = read && said &&
                   (now.status != said->status || now.message != said->message);
    if (read) said = std::move(now);
    lock.lock();
    if (!changed) continue;
    // The channel reads the printer again, at once.
    deviceChanged_ = true;
    if (inLongPoll_) link_.Interrupt();
  }
}

bool Channel::Stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

bool Channel::WaitUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return false;
    // Names a joiner brings are read at the top of the run loop; during an
    // outage it hears of the outage at once.
    if (namesChanged_ && !unreachable_) return false;
    if (joiners_) {
      lock.unlock();
      ServeJoiners();
      lock.lock();
      continue;
    }
    if (wake_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return !stopping_;
    }
  }
}

void Channel::ServeJoiners() {
  // A joiner waits for a full read that is due: what the channel knows is
  // older than it.
  std::vector<std::shared_ptr<Tap>> joining;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    joiners_ = false;
    if (!unreachable_ && everRead_ && fullRead_) return;
    for (const auto& tap : taps_) {
      if (tap->joining && (tap->counted || unreachable_)) {
        joining.push_back(tap);
      }
    }
  }
  if (joining.empty()) return;
  // What the channel knows now, as a read of the joiner's own; before the
  // channel's first read, that read.
  Batch batch;
  if (unreachable_) {
    Observation trouble = Observation::Of(Observation::Kind::kUnreachable);
    trouble.error = lastError_;
    batch.push_back(std::move(trouble));
  } else if (everRead_) {
    batch = Everything();
  }
  for (const auto& tap : joining) {
    std::lock_guard<std::mutex> calls(tap->mutex);
    if (tap->active && !batch.empty()) {
      tap->listener->OnObservations(For(*tap, batch));
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& tap : joining) tap->joining = false;
}

void Channel::Emit(const Batch& batch) {
  if (batch.empty()) return;
  std::vector<std::shared_ptr<Tap>> taps;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& tap : taps_) {
      if (!tap->joining) taps.push_back(tap);
    }
  }
  for (const auto& tap : taps) {
    std::lock_guard<std::mutex> calls(tap->mutex);
    if (!tap->active) continue;
    if (!tap->names) {
      tap->listener->OnObservations(batch);
      continue;
    }
    Batch own = For(*tap, batch);
    if (!own.empty()) tap->listener->OnObservations(own);
  }
}

Channel::Batch Channel::For(const Tap& tap, const Batch& batch) {
  if (!tap.names) return batch;
  auto named = [&](const std::string& name) {
    return std::find(tap.names->begin(), tap.names->end(), name) !=
           tap.names->end();
  };
  Batch own;
  for (const Observation& seen : batch) {
    switch (seen.kind) {
      case Observation::Kind::kPrinter:
        if (named(seen.printer.name)) own.push_back(seen);
        break;
      case Observation::Kind::kJob:
      case Observation::Kind::kRemoved:
        if (named(seen.printerName)) own.push_back(seen);
        break;
      case Observation::Kind::kSnapshot: {
        Observation snapshot = Observation::Of(Observation::Kind::kSnapshot);
        for (const std::string& name : seen.names) {
          if (named(name)) snapshot.names.push_back(name);
        }
        own.push_back(std::move(snapshot));
        break;
      }
      default:
        own.push_back(seen);
    }
  }
  return own;
}

bool Channel::FollowNames(SpoolerError* error) {
  std::vector<std::string> wanted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!namesChanged_) return true;
    namesChanged_ = false;
    for (const auto& tap : taps_) {
      for (const std::string& name : *tap->names) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) {
          wanted.push_back(name);
        }
      }
      // Whatever the read below comes to: a failure makes a full read due,
      // which reads them.
      if (!tap->counted) {
        tap->counted = true;
        joiners_ = true;
      }
    }
  }
  auto among = [](const std::vector<std::string>& names,
                  const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::vector<std::string> added;
  for (const std::string& name : wanted) {
    if (!among(followed_, name)) added.push_back(name);
  }
  for (const std::string& name : followed_) {
    if (among(wanted, name)) continue;
    known_.erase(name);
    order_.erase(std::remove(order_.begin(), order_.end(), name), order_.end());
    for (auto at = unsettled_.begin(); at != unsettled_.end();) {
      at = at->first.first == name ? unsettled_.erase(at) : std::next(at);
    }
  }
  followed_ = std::move(wanted);
  if (added.empty() || fullRead_) return true;
  if (!link_.open() && !link_.Open(error)) return false;
  // New to every tap that follows them: nothing to report but to joiners.
  std::map<std::string, Known> found;
  std::vector<std::string> order;
  if (!ReadPrinters(added, &found, &order, error)) return false;
  for (const std::string& name : order) {
    known_[name] = std::move(found[name]);
    order_.push_back(name);
  }
  return true;
}

void Channel::SetMode(WatchMode mode) {
  if (mode_.exchange(mode) == mode) return;
  std::vector<std::shared_ptr<Tap>> taps;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taps = taps_;
  }
  for (const auto& tap : taps) {
    std::lock_guard<std::mutex> calls(tap->mutex);
    if (tap->active) tap->listener->OnMode(mode);
  }
}

void Channel::Run() {
  milliseconds pause = kFirstPause;
  while (!Stopping()) {
    SpoolerError error;
    bool ok = !asked_.ListsQueues() || FollowNames(&error);
    if (ok) {
      ServeJoiners();
      ok = Step(&error);
    }
    if (Stopping()) break;
    if (ok) {
      pause = kFirstPause;
      continue;
    }
    if (link_.interrupted()) {  // for a joiner, not a fault
      link_.Close();
      continue;
    }
    // Told again only when the cause changes (a stopped server that comes
    // back refusing the credentials, say).
    if (!unreachable_ || error.code != lastError_.code) {
      Observation trouble = Observation::Of(Observation::Kind::kUnreachable);
      trouble.error = error;
      Emit({trouble});
    }
    unreachable_ = true;
    lastError_ = error;
    // cupsd keeps its subscriptions across a restart, not their events.
    link_.Close();
    fullRead_ = true;
    checkSubscription_ = subscription_ != 0;
    if (!WaitUntil(Clock::now() + pause) && Stopping()) break;
    pause = std::min(pause * 2, kLongestPause);
  }
  Finish();
}

bool Channel::Step(SpoolerError* error) {
  if (!link_.open() && !link_.Open(error)) return false;
  if (mode() != WatchMode::kPolling) {
    if (checkSubscription_) {
      if (!Renew(error)) return false;
      checkSubscription_ = false;
    }
    if (subscription_ == 0 && !Subscribe(error)) return false;
  }
  if (fullRead_) {
    Batch batch;
    if (unreachable_)
      batch.push_back(Observation::Of(Observation::Kind::kReachable));
    if (!Read(true, &batch, error)) return false;
    unreachable_ = false;
    fullRead_ = false;
    catchUpBy_.reset();
    coalesce_ = true;
    everRead_ = true;
    nextAsk_ = mode() == WatchMode::kPolling
                   ? Clock::now() + milliseconds(asked_.intervalMs)
                   : Clock::now();
    Emit(batch);
    return true;
  }
  if (mode() == WatchMode::kPolling) return Poll(error);
  if (Clock::now() - leasedAt_ >= kRenewAfter) {
    if (!Renew(error)) return false;
    if (subscription_ == 0) return true;
  }
  if (DeviceChanged() && !ReadDevice(error)) return false;
  return Events(error);
}

bool Channel::Renew(SpoolerError* error) {
  switch (link_.Renew(subscription_, kLeaseSeconds, error)) {
    case Answer::kDone:
      leasedAt_ = Clock::now();
      return true;
    case Answer::kNotFound:  // its lease ran out: a new one is due
      subscription_ = 0;
      return true;
    default:
      return false;
  }
}

bool Channel::Subscribe(SpoolerError* error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return true;
    subscribing_ = true;
  }
  int id = 0;
  Answer got = link_.Subscribe(asked_.jobs, kLeaseSeconds, &id, error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    subscribing_ = false;
  }
  subscribed_.notify_all();
  switch (got) {
    case Answer::kDone:
      subscription_ = id;
      lastSequence_ = 0;
      leasedAt_ = Clock::now();
      fullRead_ = true;
      return true;
    case Answer::kTooMany:
      SetMode(WatchMode::kPolling);
      fullRead_ = true;
      return true;
    default:
      return false;
  }
}

void Channel::Finish() {
  // A server that does not answer is not waited for: the lease ends what is
  // left. One that refused a read (credentials, say) answers.
  bool answers =
      !unreachable_ || (lastError_.code != ErrorCode::kTimeout &&
                        lastError_.code != ErrorCode::kSpoolerUnavailable);
  if (subscription_ == 0 || !answers || mode() == WatchMode::kPolling) {
    return;
  }
  // The connection was shut to end what was in flight: a new one.
  if (link_.interrupted() || !link_.open()) {
    SpoolerError error;
    if (!link_.Open(&error)) return;
  }
  SpoolerError error;
  link_.Cancel(subscription_, &error);
  link_.Close();
}

std::vector<std::string> Channel::NamesOf(
    const std::string& printerName) const {
  if (!asked_.uri.empty()) return {asked_.uri};
  if (printerName.empty()) return {};
  if (!asked_.names) return {printerName};
  std::vector<std::string> names;
  for (const std::string& name : followed_) {
    if (strcasecmp(QueueOf(name).c_str(), printerName.c_str()) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

std::string Channel::QueueOfName(const std::string& name) const {
  return asked_.uri.empty() ? QueueOf(name) : "";
}

PrinterState Channel::StateOf(const std::string& name,
                              const QueueAnswer& answer) const {
  PrinterState printer;
  printer.name = name;
  printer.status = StatusWords(answer.state.state, answer.state.reasons,
                               answer.state.accepting);
  if (!answer.state.message.empty()) printer.message = answer.state.message;
  printer.jobs = answer.jobs > 0 ? static_cast<uint32_t>(answer.jobs) : 0;
  return printer;
}

Answer Channel::ReadOne(const std::string& name, PrinterState* printer,
                        QueueState* queue, SpoolerError* error) {
  QueueAnswer answer;
  Answer got = link_.ReadPrinter(QueueOfName(name), &answer, error);
  if (got == Answer::kDone) {
    *printer = StateOf(name, answer);
    *queue = answer.state;
  }
  return got;
}

bool Channel::ReadEnded(const std::string& name, uint32_t id, JobStatus* status,
                        SpoolerError* error) {
  JobAttributes job;
  Answer got =
      link_.ReadJob(QueueOfName(name), static_cast<int>(id), &job, error);
  if (got == Answer::kFailed) return false;
  // Gone from the history, or moved to another queue: unknown here.
  if (got == Answer::kNotFound || !Belongs(job, name)) {
    *status = JobStatus{};
    status->id = id;
    status->state = JobState::kUnknown;
    return true;
  }
  *status = ToJobStatus(job);
  status->id = id;
  return true;
}

Channel::Batch Channel::Everything() const {
  Batch batch;
  for (const std::string& name : order_) {
    batch.push_back(PrinterSeen(known_.at(name).printer));
  }
  for (const std::string& name : order_) {
    for (const auto& job : known_.at(name).jobs) {
      batch.push_back(Observation::OfJob(name, job.second));
    }
  }
  Observation snapshot = Observation::Of(Observation::Kind::kSnapshot);
  snapshot.names = order_;
  batch.push_back(std::move(snapshot));
  return batch;
}

std::vector<std::string> Channel::JobQueues(
    const std::vector<std::string>& names) const {
  if (!asked_.ListsQueues()) return {""};
  std::vector<std::string> queues;
  for (const std::string& name : names) {
    std::string queue = QueueOf(name);
    if (std::find(queues.begin(), queues.end(), queue) == queues.end()) {
      queues.push_back(queue);
    }
  }
  return queues;
}

bool Channel::Belongs(const JobAttributes& job, const std::string& name) const {
  return !asked_.uri.empty() ||
         (!job.printerUri.empty() && IsQueueUri(job.printerUri, name));
}

bool Channel::ReadPrinters(const std::optional<std::vector<std::string>>& names,
                           std::map<std::string, Known>* found,
                           std::vector<std::string>* order,
                           SpoolerError* error) {
  std::vector<std::pair<std::string, QueueAnswer>> answers;
  if (names) {
    for (const std::string& name : *names) {
      QueueAnswer answer;
      switch (link_.ReadPrinter(QueueOfName(name), &answer, error)) {
        case Answer::kDone:
          answers.emplace_back(name, std::move(answer));
          break;
        case Answer::kNotFound:
          break;
        default:
          return false;
      }
    }
  } else {
    std::vector<QueueAnswer> all;
    if (!link_.ReadPrinters(&all, error)) return false;
    for (QueueAnswer& answer : all) {
      std::string name = answer.name;
      answers.emplace_back(std::move(name), std::move(answer));
    }
  }

  for (const auto& [name, answer] : answers) {
    if (found->count(name) != 0) continue;
    Known& known = (*found)[name];
    known.printer = StateOf(name, answer);
    known.queue = answer.state;
    auto old = known_.find(name);
    if (old != known_.end()) known.ended = old->second.ended;
    order->push_back(name);
  }
  if (!asked_.jobs || order->empty()) return true;
  std::vector<JobAttributes> jobs;
  for (const std::string& queue : JobQueues(*order)) {
    std::vector<JobAttributes> more;
    if (!link_.ReadJobs(queue, &more, error)) return false;
    jobs.insert(jobs.end(), more.begin(), more.end());
  }
  for (const JobAttributes& job : jobs) {
    for (const std::string& name : *order) {
      if (!Belongs(job, name)) continue;
      JobStatus status = ToJobStatus(job);
      status.id = static_cast<uint32_t>(job.id);
      if (!IsDone(status.state)) (*found)[name].jobs[status.id] = status;
    }
  }
  return true;
}

bool Channel::Read(bool snapshot, Batch* batch, SpoolerError* error) {
  std::optional<std::vector<std::string>> names;
  if (!asked_.uri.empty()) names = std::vector<std::string>{asked_.uri};
  if (asked_.ListsQueues()) names = followed_;
  std::map<std::string, Known> next;
  std::vector<std::string> order;
  if (!ReadPrinters(names, &next, &order, error)) return false;
  // The jobs that ended while nobody looked, as they ended: those that were
  // known, and those that came and went meanwhile (more events than the
  // server kept, an outage).
  std::vector<std::pair<std::string, JobStatus>> ended;
  std::vector<std::pair<std::string, uint32_t>> left;  // known, not listed now
  int lowestLeft = 0;
  for (const auto& [name, old] : known_) {
    auto now = next.find(name);
    if (now == next.end()) continue;
    for (const auto& [id, job] : old.jobs) {
      if (now->second.jobs.count(id) != 0) continue;
      left.emplace_back(name, id);
      int at = static_cast<int>(id);
      lowestLeft = lowestLeft == 0 ? at : std::min(lowestLeft, at);
    }
  }
  // Where no job ended unseen: the highest id of the jobs seen, whether
  // they are done or not.
  int newest = newestJob_;
  for (const auto& [name, known] : next) {
    for (const auto& [id, job] : known.jobs) {
      newest = std::max(newest, static_cast<int>(id));
    }
  }
  if (asked_.jobs && asked_.uri.empty() && !order.empty()) {
    // A CUPS server's record of jobs done, in one request per queue. The
    // first read only learns where it stands: what it holds is history.
    bool first = !everRead_;
    int from = first ? 1 : newestJob_ + 1;
    if (lowestLeft != 0) from = std::min(from, lowestLeft);
    if (unsure_ != 0) from = std::min(from, unsure_);
    std::map<int, JobAttributes> done;
    for (const std::string& queue : JobQueues(order)) {
      std::vector<JobAttributes> more;
      if (!link_.ReadEndedJobs(queue, from, first, &more, error)) return false;
      for (JobAttributes& job : more) done[job.id] = std::move(job);
    }
    // Jobs done are what was seen up to the highest of them, but for one
    // that came while this read went on and has not ended: it is in
    // neither list. From the first id missing above those known before,
    // the record is asked again next time (an id of another queue's job is
    // missing too, and is asked once).
    int recheck = unsure_;
    unsure_ = 0;
    if (!first && !done.empty()) {
      std::set<int> seen;
      for (const auto& [name, known] : next) {
        for (const auto& [id, job] : known.jobs)
          seen.insert(static_cast<int>(id));
      }
      for (const auto& [at, job] : done) seen.insert(at);
      int expected = newestJob_ + 1;
      for (auto at = seen.upper_bound(newestJob_); at != seen.end(); ++at) {
        if (*at != expected) {
          unsure_ = expected;
          break;
        }
        ++expected;
      }
    }
    if (!done.empty()) newest = std::max(newest, done.rbegin()->first);
    for (const auto& [name, id] : left) {
      auto record = done.find(static_cast<int>(id));
      JobStatus status;
      // Gone from the history, or moved to another queue: unknown here.
      if (record == done.end() || !Belongs(record->second, name)) {
        status.state = JobState::kUnknown;
      } else {
        status = ToJobStatus(record->second);
      }
      status.id = id;
      ended.emplace_back(name, std::move(status));
    }
    for (const auto& [at, job] : done) {
      bool told = at <= newestJob_ && (recheck == 0 || at < recheck);
      if (first || told) continue;
      auto id = static_cast<uint32_t>(at);
      for (const std::string& name : order) {
        if (!Belongs(job, name)) continue;
        auto old = known_.find(name);
        if (old != known_.end() &&
            (old->second.jobs.count(id) != 0 || old->second.Ended(id))) {
          continue;  // told above, or before
        }
        JobStatus status = ToJobStatus(job);
        status.id = id;
        ended.emplace_back(name, std::move(status));
      }
    }
  } else {
    for (const auto& [name, id] : left) {
      JobStatus status;
      if (!ReadEnded(name, id, &status, error)) return false;
      ended.emplace_back(name, std::move(status));
    }
  }

  for (const std::string& name : order) {
    auto old = known_.find(name);
    if (snapshot || old == known_.end() ||
        !SameState(old->second.printer, next[name].printer)) {
      batch->push_back(PrinterSeen(next[name].printer));
    }
  }
  if (!snapshot) {
    for (const std::string& name : order_) {
      if (next.count(name) == 0) batch->push_back(Removed(name));
    }
  }
  for (const std::string& name : order) {
    auto old = known_.find(name);
    for (const auto& [id, job] : next[name].jobs) {
      bool same = !snapshot && old != known_.end() &&
                  old->second.jobs.count(id) != 0 &&
                  SameState(old->second.jobs.at(id), job);
      if (!same) batch->push_back(Observation::OfJob(name, job));
    }
  }
  for (auto& [name, job] : ended) {
    batch->push_back(Observation::OfJob(name, job));
    if (!IsDone(job.state)) {
      next[name].jobs[job.id] = job;
    } else {
      next[name].NoteEnded(job.id);
    }
  }
  if (snapshot) {
    Observation seen = Observation::Of(Observation::Kind::kSnapshot);
    seen.names = order;
    batch->push_back(std::move(seen));
  }
  known_ = std::move(next);
  order_ = std::move(order);
  newestJob_ = newest;
  return true;
}

bool Channel::Poll(SpoolerError* error) {
  if (!WaitUntil(nextAsk_)) return true;
  Clock::time_point asked = Clock::now();
  Batch batch;
  if (!Read(false, &batch, error)) return false;
  nextAsk_ = asked + milliseconds(asked_.intervalMs);
  Emit(batch);
  return true;
}

bool Channel::DeviceChanged() {
  std::lock_guard<std::mutex> lock(mutex_);
  return deviceChanged_;
}

bool Channel::ReadDevice(SpoolerError* error) {
  auto note = [&](bool changed) {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceChanged_ = changed;
  };
  // What the device says after this read is for the next.
  note(false);
  Draft draft{known_, order_, {}, unsettled_, {}};
  if (!ReadAgain(&draft, asked_.uri, error)) {
    note(true);
    return false;
  }
  known_ = std::move(draft.known);
  order_ = std::move(draft.order);
  Emit(draft.batch);
  return true;
}

bool Channel::Events(SpoolerError* error) {
  if (!WaitUntil(nextAsk_)) return true;
  bool wait = !asked_.uri.empty();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || joiners_ || namesChanged_ || deviceChanged_) return true;
    inLongPoll_ = wait;
  }
  Clock::time_point asked = Clock::now();
  EventAnswer answer;
  Answer got = link_.Events(subscription_, lastSequence_, wait, &answer, error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    inLongPoll_ = false;
  }
  if (got == Answer::kNotFound) {  // its lease ran out meanwhile
    subscription_ = 0;
    return true;
  }
  if (got != Answer::kDone) return false;
  nextAsk_ = asked + milliseconds(asked_.intervalMs);

  std::vector<const WatchEvent*> fresh;
  for (const WatchEvent& event : answer.events) {
    if (event.sequence > lastSequence_) fresh.push_back(&event);
  }
  if (wait) {
    // Held: a long poll, asked again at once. Answered at once with nothing
    // to say: a printer that does not hold, asked at each interval.
    if (answer.held) {
      SetMode(WatchMode::kLongPoll);
      nextAsk_ = Clock::now();
    } else if (fresh.empty()) {
      SetMode(WatchMode::kSubscription);
    } else if (mode() == WatchMode::kLongPoll) {
      // A printer that holds may still name an interval when it answers
      // with events (LPrint does): it holds the next ask all the same.
      nextAsk_ = Clock::now();
    }
  }
  int last = lastSequence_;
  for (const WatchEvent* event : fresh) last = std::max(last, event->sequence);
  // A subscription's events are numbered from 1: one that starts further on
  // has already lost its first.
  bool lost = !fresh.empty() && fresh.front()->sequence > lastSequence_ + 1;
  if (lost || catchUpBy_) {
    lastSequence_ = last;
    Clock::time_point now = Clock::now();
    if (!catchUpBy_) catchUpBy_ = now + kFloodCatchUp;
    // Events come faster than the server keeps them (MaxEvents): everything
    // is read again once it keeps up, not at each loss, which would only
    // add to its load; meanwhile the printers are as its latest events say.
    if (!lost || now >= *catchUpBy_) {
      catchUpBy_.reset();
      fullRead_ = true;
      return true;
    }
    Draft draft{known_, {}, {}, {}, {}};
    for (const WatchEvent* event : fresh) {
      if (event->aboutJob || event->event != "printer-state-changed") continue;
      for (const std::string& name : NamesOf(event->printerName)) {
        if (known_.count(name) != 0) SeenInEvent(&draft, name, *event);
      }
    }
    known_ = std::move(draft.known);
    Emit(draft.batch);
    return true;
  }

  // A job's events before a full read may be older than what it found:
  // after one, only each job's last event counts, and the printers' come
  // from reading them again.
  std::vector<bool> counts(fresh.size(), true);
  for (size_t i = 0; coalesce_ && i < fresh.size(); ++i) {
    for (size_t j = i + 1; j < fresh.size(); ++j) {
      if (fresh[i]->aboutJob && fresh[j]->aboutJob &&
          fresh[i]->job.id == fresh[j]->job.id) {
        counts[i] = false;
      }
    }
  }
  bool deviceAsked = wait && answer.held && fresh.empty();
  if (fresh.empty() && !deviceAsked && unsettled_.empty()) return true;
  // Nothing is kept or reported unless all of it could be read: on a
  // failure the same events come again.
  Draft draft{known_, order_, {}, unsettled_, {}};
  std::vector<std::string> again;  // printers to read once the events are in
  auto readAgain = [&](const std::string& name) {
    if (std::find(again.begin(), again.end(), name) == again.end()) {
      again.push_back(name);
    }
  };
  // After a full read, the printers are read first: a waiting job of
  // theirs carries their words.
  size_t done = 0;
  for (size_t i = 0; coalesce_ && i < fresh.size(); ++i) {
    if (fresh[i]->aboutJob) continue;
    for (const std::string& name : NamesOf(fresh[i]->printerName)) {
      readAgain(name);
    }
  }
  for (; done < again.size(); ++done) {
    if (!ReadAgain(&draft, again[done], error)) return false;
  }
  if (!ReadRecords(&draft, fresh, counts, error)) return false;
  for (size_t i = 0; i < fresh.size(); ++i) {
    const WatchEvent& event = *fresh[i];
    for (const std::string& name : NamesOf(event.printerName)) {
      if (!event.aboutJob) {
        // In order, as the events tell it, a state that lasted less than an
        // interval included; then as the printer is now, since cupsd's
        // events can lag (after cupsenable: idle, still with "paused").
        readAgain(name);
        if (!coalesce_ && event.event != "printer-deleted") {
          SeenInEvent(&draft, name, event);
        }
        continue;
      }
      if (!asked_.jobs || !counts[i]) continue;
      // Its queue's job count changes with these.
      if (event.event == "job-created" || event.event == "job-completed") {
        readAgain(name);
      }
      if (!JobInEvent(&draft, name, event, error)) return false;
    }
  }
  // A printer application learns what its device says only when asked.
  if (deviceAsked) readAgain(asked_.uri);
  for (; done < again.size(); ++done) {
    if (!ReadAgain(&draft, again[done], error)) return false;
  }
  if (!Settle(&draft, error)) return false;
  known_ = std::move(draft.known);
  order_ = std::move(draft.order);
  unsettled_ = std::move(draft.unsettled);
  lastSequence_ = last;
  for (const WatchEvent* event : fresh) {
    if (event->aboutJob) newestJob_ = std::max(newestJob_, event->job.id);
  }
  coalesce_ = coalesce_ && fresh.empty();
  Emit(draft.batch);
  return true;
}

void Channel::SeenInEvent(Draft* draft, const std::string& name,
                          const WatchEvent& event) {
  if (!event.printerState) return;
  auto known = draft->known.find(name);
  bool added = known == draft->known.end();
  if (added) {
    known = draft->known.emplace(name, Known{}).first;
    known->second.printer.name = name;
    draft->order.push_back(name);
  }
  Known& printer = known->second;
  QueueState queue = printer.queue;
  queue.state = event.printer.state;
  queue.reasons = event.printer.reasons;
  if (event.accepting) queue.accepting = event.printer.accepting;
  if (event.message) queue.message = event.printer.message;
  PrinterState now = printer.printer;
  now.status = StatusWords(queue.state, queue.reasons, queue.accepting);
  now.message.reset();
  if (!queue.message.empty()) now.message = queue.message;
  if (added || !SameState(now, printer.printer)) {
    draft->batch.push_back(PrinterSeen(now));
  }
  printer.printer = std::move(now);
  printer.queue = std::move(queue);
}

bool Channel::ReadAgain(Draft* draft, const std::string& name,
                        SpoolerError* error) {
  PrinterState printer;
  QueueState queue;
  switch (ReadOne(name, &printer, &queue, error)) {
    case Answer::kDone:
      break;
    case Answer::kNotFound:
      if (draft->known.erase(name) != 0) {
        draft->order.erase(
            std::find(draft->order.begin(), draft->order.end(), name));
        draft->batch.push_back(Removed(name));
      }
      return true;
    default:
      return false;
  }
  auto known = draft->known.find(name);
  if (known == draft->known.end()) {
    known = draft->known.emplace(name, Known{}).first;
    draft->order.push_back(name);
    draft->batch.push_back(PrinterSeen(printer));
  } else if (!SameState(known->second.printer, printer)) {
    draft->batch.push_back(PrinterSeen(printer));
  }
  known->second.printer = std::move(printer);
  known->second.queue = std::move(queue);
  return true;
}

bool Channel::JobInEvent(Draft* draft, const std::string& name,
                         const WatchEvent& event, SpoolerError* error) {
  auto known = draft->known.find(name);
  if (known == draft->known.end()) return true;  // not there (any more)
  Known& printer = known->second;
  uint32_t id = static_cast<uint32_t>(event.job.id);
  if (printer.Ended(id)) return true;  // a late word on a job that ended
  JobAttributes job = event.job;
  // cupsd records its printer's reasons on a job as it prints it, as the
  // event gives them; a job not printing has none of its own (GetJob's).
  if (job.state == IPP_JSTATE_PROCESSING)
    job.printerReasons = event.printer.reasons;
  auto cached = printer.jobs.find(id);
  if (!job.name && cached != printer.jobs.end()) {
    job.name = cached->second.documentName;
  }
  // What the event leaves out (when a job ended, the name that a printer
  // application does not send) comes from the job itself; the state of a
  // job that goes on from the event: it may have gone further by now.
  bool done = IsDoneState(job.state);
  auto record = draft->records.find(job.id);
  if (done || !job.name) {
    JobAttributes read;
    Answer got = Answer::kDone;
    if (done && record != draft->records.end()) {
      read = record->second;
    } else {
      got = link_.ReadJob(QueueOfName(name), job.id, &read, error);
    }
    switch (got) {
      case Answer::kDone:
        // An ended job's own record is what GetJob reads from then on
        // (cupsd 2.4.2's event says aborted-by-system, the record
        // processing-to-stop-point, which GetJob drops).
        if (done && read.state == job.state) {
          job = std::move(read);
        } else if (!job.name) {
          job.name = read.name;
        }
        break;
      case Answer::kNotFound:
        break;
      default:
        return false;
    }
  }
  if (job.state == IPP_JSTATE_PROCESSING && job.printerMessage.empty()) {
    job.printerMessage = printer.queue.message;
  }
  JobStatus status = ToJobStatus(job);
  status.id = id;
  if (cached == printer.jobs.end() || !SameState(cached->second, status)) {
    draft->batch.push_back(Observation::OfJob(name, status));
  }
  // cupsd makes a job of Create-Job held until its document has come, and
  // says nothing when it then waits: that is asked of the job itself.
  std::pair<std::string, uint32_t> key(name, id);
  if (event.event == "job-created" && status.state == JobState::kHeld) {
    draft->unsettled[key] = kSettleChecks;
  } else {
    draft->unsettled.erase(key);
  }
  if (IsDone(status.state)) {
    printer.jobs.erase(id);
    printer.NoteEnded(id);
  } else {
    printer.jobs[id] = std::move(status);
  }
  return true;
}

bool Channel::ReadRecords(Draft* draft,
                          const std::vector<const WatchEvent*>& fresh,
                          const std::vector<bool>& counts,
                          SpoolerError* error) {
  // A printer application's records are asked one by one.
  if (!asked_.jobs || !asked_.uri.empty()) return true;
  int first = 0;
  std::vector<std::string> names;
  for (size_t i = 0; i < fresh.size(); ++i) {
    const WatchEvent& event = *fresh[i];
    if (!event.aboutJob || !counts[i] || !IsDoneState(event.job.state)) {
      continue;
    }
    first = first == 0 ? event.job.id : std::min(first, event.job.id);
    for (const std::string& name : NamesOf(event.printerName)) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  if (names.empty()) return true;
  for (const std::string& queue : JobQueues(names)) {
    std::vector<JobAttributes> jobs;
    if (!link_.ReadEndedJobs(queue, first, false, &jobs, error)) return false;
    for (JobAttributes& job : jobs) draft->records[job.id] = std::move(job);
  }
  return true;
}

bool Channel::Settle(Draft* draft, SpoolerError* error) {
  for (auto at = draft->unsettled.begin(); at != draft->unsettled.end();) {
    const auto& [name, id] = at->first;
    auto known = draft->known.find(name);
    auto job = known == draft->known.end()
                   ? std::map<uint32_t, JobStatus>::iterator()
                   : known->second.jobs.find(id);
    if (known == draft->known.end() || job == known->second.jobs.end() ||
        job->second.state != JobState::kHeld) {
      at = draft->unsettled.erase(at);
      continue;
    }
    JobAttributes read;
    int documents = -1;
    switch (link_.ReadJob(QueueOfName(name), static_cast<int>(id), &read, error,
                          &documents)) {
      case Answer::kDone:
        break;
      case Answer::kNotFound:
        at = draft->unsettled.erase(at);
        continue;
      default:
        return false;
    }
    JobStatus status = ToJobStatus(read);
    status.id = id;
    // Held with no document yet: still coming, however long that takes.
    // With one, held indeed. A server that does not say: a few times.
    if (status.state == JobState::kHeld &&
        (documents == 0 || (documents < 0 && --at->second > 0))) {
      ++at;
      continue;
    }
    // Waiting is what goes untold; what comes after it, its events tell,
    // each in turn.
    if (status.state == JobState::kPending) {
      draft->batch.push_back(Observation::OfJob(name, status));
      job->second = std::move(status);
    }
    at = draft->unsettled.erase(at);
  }
  return true;
}

void Channel::Known::NoteEnded(uint32_t id) {
  ended.push_back(id);
  if (ended.size() > kEndedKept) ended.erase(ended.begin());
}

bool Channel::Known::Ended(uint32_t id) const {
  return std::find(ended.begin(), ended.end(), id) != ended.end();
}

}  // namespace brindlecot
