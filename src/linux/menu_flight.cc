#include "linux/menu_flight.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace linux_tray {

namespace {

// Guards every flight's state and the list of those still waiting. The
// outcomes are handed to the event queue under it, which never waits on a
// tray, so no connection lock is ever taken while it is held. Both are made
// once and never destroyed: a tray may still end its menu while the process
// runs its exit handlers, after static objects have gone.
std::mutex& FlightsLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::vector<MenuFlight*>& Waiting() {
  static std::vector<MenuFlight*>* flights = new std::vector<MenuFlight*>;
  return *flights;
}

void Forget(MenuFlight* flight) {
  std::vector<MenuFlight*>& waiting = Waiting();
  waiting.erase(std::remove(waiting.begin(), waiting.end(), flight), waiting.end());
}

}  // namespace

std::shared_ptr<MenuFlight> MenuFlight::Start(platform::MenuDone done,
                                              std::function<void()> wake) {
  std::shared_ptr<MenuFlight> flight(new MenuFlight(std::move(done), std::move(wake)));
  std::lock_guard<std::mutex> hold(FlightsLock());
  Waiting().push_back(flight.get());
  return flight;
}

MenuFlight::~MenuFlight() { End(0); }

bool MenuFlight::End(int32_t outcome) {
  std::lock_guard<std::mutex> hold(FlightsLock());
  if (ended_) return false;
  ended_ = true;
  Forget(this);
  done_(outcome);
  return true;
}

bool MenuFlight::ended() const {
  std::lock_guard<std::mutex> hold(FlightsLock());
  return ended_;
}

void MenuFlight::EndAll() {
  std::lock_guard<std::mutex> hold(FlightsLock());
  std::vector<MenuFlight*> waiting;
  waiting.swap(Waiting());
  for (MenuFlight* flight : waiting) {
    flight->ended_ = true;
    flight->done_(0);
    if (flight->wake_) flight->wake_();
  }
}

}  // namespace linux_tray
