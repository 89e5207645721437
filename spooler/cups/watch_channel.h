// One subscription to a CUPS server (for its queues) or to an IPP printer
// (for itself), followed on a thread of its own and shared by every watch
// of the process that asks the same of the same server: cupsd gives a
// server only MaxSubscriptions (100) for every program that uses it. Watches
// of lists of queues share one channel whatever the lists: it follows every
// queue any of them names, and each watch hears of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "spooler/cups/watch_ipp.h"
#include "spooler/watch.h"

namespace brindlecot {

struct ChannelRequest {
  SpoolerTarget target;
  // A printer's own URI, or empty for queues of the target's server.
  std::string uri;
  // The queues as the script named them; none: every queue, those added
  // later too. A URI's printer is named by the URI itself.
  std::optional<std::vector<std::string>> names;
  bool jobs = true;
  uint32_t intervalMs = 1000;

  // Equal for two requests that one channel can serve: the same server,
  // printer URI, jobs or not and interval; lists of queues alike.
  std::string Key() const;
  // A channel of lists of queues: what it follows is every list's.
  bool ListsQueues() const { return uri.empty() && names.has_value(); }
};

// Where a channel's observations go, on the channel's thread, one call at a
// time.
class ChannelListener {
 public:
  virtual ~ChannelListener() = default;
  virtual void OnObservations(const std::vector<Observation>& batch) = 0;
  virtual void OnMode(WatchMode mode) = 0;
};

class Channel {
 public:
  // The channel for `asked` that runs, or a new one. The listener gets a full
  // read (a channel already running gives it one of its own, from what it
  // knows), then what changes.
  static std::shared_ptr<Channel> Join(const ChannelRequest& asked,
                                       ChannelListener* listener);
  // Returns once the listener gets nothing more. The last to leave ends the
  // channel: its thread, and its subscription (bounded by timeoutMs).
  static void Leave(const std::shared_ptr<Channel>& channel,
                    ChannelListener* listener);

  WatchMode mode() const { return mode_.load(); }

  explicit Channel(ChannelRequest asked);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

 private:
  struct Tap {
    ChannelListener* listener;
    // The queues it hears of; none: all that the channel follows.
    std::optional<std::vector<std::string>> names;
    std::mutex mutex;  // held while the listener is called
    bool active = true;
    bool joining = true;  // waits for a full read of its own
    bool counted = true;  // its names are among those the channel follows
  };
  // What the channel last reported of one printer.
  struct Known {
    PrinterState printer;
    QueueState queue;
    std::map<uint32_t, JobStatus> jobs;  // not done yet
    std::vector<uint32_t> ended;         // the latest of those that ended

    void NoteEnded(uint32_t id);
    bool Ended(uint32_t id) const;
  };
  using Batch = std::vector<Observation>;
  // What a batch of events makes of what the channel knows, kept only once
  // all of it could be read.
  // Jobs just made held, to be asked again: checks left.
  using Unsettled = std::map<std::pair<std::string, uint32_t>, int>;
  struct Draft {
    std::map<std::string, Known> known;
    std::vector<std::string> order;
    Batch batch;
    Unsettled unsettled;
    // The records of the jobs the events end, by id, read for all at once.
    std::map<int, JobAttributes> records;
  };

  void Start();
  void Stop();
  void Run();
  // A printer application asks its device how it is only when asked: while
  // a long poll is held, this asks the printer on a connection of its own at
  // each interval, and what the device says then comes as an event.
  void AskDevice();
  bool Step(SpoolerError* error);
  void Finish();

  // Waits until `deadline` (serving joiners meanwhile); false once stopping,
  // or once a tap brings names to follow.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  bool Stopping();
  void ServeJoiners();
  // The queues every tap names, followed from now: those new to the channel
  // read (unless a full read is due), those no tap names any more dropped.
  bool FollowNames(SpoolerError* error);
  void Emit(const Batch& batch);
  // What of `batch` is about the tap's printers.
  static Batch For(const Tap& tap, const Batch& batch);
  void SetMode(WatchMode mode);

  bool Subscribe(SpoolerError* error);
  // The lease again; a subscription the server no longer has is 0.
  bool Renew(SpoolerError* error);
  // A full read: every printer and job as now; with `snapshot`, all of it
  // ending with kSnapshot, else only what differs from what was reported.
  bool Read(bool snapshot, Batch* batch, SpoolerError* error);
  // The queues to ask for the jobs of `names`: each one's, or "" where every
  // queue is watched (one request).
  std::vector<std::string> JobQueues(
      const std::vector<std::string>& names) const;
  // Whether `job` is one of the watched printer `name`'s.
  bool Belongs(const JobAttributes& job, const std::string& name) const;
  // The printers `names` (all of the server's: none) and their jobs not done.
  bool ReadPrinters(const std::optional<std::vector<std::string>>& names,
                    std::map<std::string, Known>* found,
                    std::vector<std::string>* order, SpoolerError* error);
  bool Poll(SpoolerError* error);
  // Whether the device said something new since the printer was last read
  // for it; the printer as it is now.
  bool DeviceChanged();
  bool ReadDevice(SpoolerError* error);
  bool Events(SpoolerError* error);
  // The printer as an event of its own says it was.
  void SeenInEvent(Draft* draft, const std::string& name,
                   const WatchEvent& event);
  bool JobInEvent(Draft* draft, const std::string& name,
                  const WatchEvent& event, SpoolerError* error);
  // The printer as it is now; not found: removed.
  bool ReadAgain(Draft* draft, const std::string& name, SpoolerError* error);
  // The records of the jobs `fresh` ends, in one request per queue.
  bool ReadRecords(Draft* draft, const std::vector<const WatchEvent*>& fresh,
                   const std::vector<bool>& counts, SpoolerError* error);
  // The held jobs that may since be waiting, as they are now.
  bool Settle(Draft* draft, SpoolerError* error);

  // The watched names an event's printer-name stands for.
  std::vector<std::string> NamesOf(const std::string& printerName) const;
  // The request's name for a watched printer: its queue, or "" for a URI.
  std::string QueueOfName(const std::string& name) const;
  Answer ReadOne(const std::string& name, PrinterState* printer,
                 QueueState* queue, SpoolerError* error);
  // A job's final state, once it is no longer among the jobs not done.
  bool ReadEnded(const std::string& name, uint32_t id, JobStatus* status,
                 SpoolerError* error);
  PrinterState StateOf(const std::string& name,
                       const QueueAnswer& answer) const;
  Batch Everything() const;

  const ChannelRequest asked_;
  const std::string key_;
  WatchLink link_;
  std::thread thread_;
  WatchLink deviceLink_;
  std::thread deviceThread_;
  std::condition_variable deviceWake_;
  std::condition_variable subscribed_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Tap>> taps_;
  bool stopping_ = false;
  bool joiners_ = false;
  bool namesChanged_ = false;  // a tap with names came or went
  bool inLongPoll_ = false;
  bool subscribing_ = false;  // a Create-Printer-Subscriptions on its way
  bool deviceChanged_ = false;
  std::atomic<WatchMode> mode_;

  // The channel's thread alone.
  std::vector<std::string> followed_;  // lists of queues: every tap's names
  std::vector<std::string> order_;     // the printers that exist, in order
  std::map<std::string, Known> known_;
  Unsettled unsettled_;
  int subscription_ = 0;
  int lastSequence_ = 0;
  int newestJob_ = 0;  // the highest job id seen of the watched printers
  int unsure_ = 0;     // from here, what the last read may have missed
  std::chrono::steady_clock::time_point leasedAt_;
  std::chrono::steady_clock::time_point nextAsk_;  // the next ask, by interval
  bool fullRead_ = true;                           // due before anything else
  bool checkSubscription_ = false;
  bool coalesce_ = false;  // the first events after a full read
  // While events are being lost: when everything is read again at the latest.
  std::optional<std::chrono::steady_clock::time_point> catchUpBy_;
  bool unreachable_ = false;
  bool everRead_ = false;
  SpoolerError lastError_;
};

}  // namespace brindlecot
