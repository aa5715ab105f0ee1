/*
 * Each thread holds one StopPoll; a StopScope installs a fresh poll with its hook and restores the
 * saved one when destroyed.
 */
#include "velumox/stop.hpp"

namespace velumox {

namespace {
thread_local StopPoll t_poll;
}  // namespace

StopPoll& stop_poll() { return t_poll; }

StopScope::StopScope(StopHook hook, void* context) : saved_(t_poll) {
  // A fresh poll has zero units left, so the first tick asks the new hook.
  t_poll = StopPoll{};
  t_poll.hook_ = hook;
  t_poll.context_ = context;
}

StopScope::~StopScope() { t_poll = saved_; }

}  // namespace velumox
