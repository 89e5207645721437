#pragma once

#include <napi.h>

#include <exception>

// Runs a script function's body so that a Napi::Error (a TypeError included)
// leaves unchanged and any other standard exception leaves as an Error with
// its what() text. The Napi::Error handler must come first: a TypeError is a
// std::exception too.
template <typename Body>
Napi::Value WithScriptErrors(Napi::Env env, Body&& body) {
  try {
    return body();
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Napi::Error::New(env, e.what());
  }
}
