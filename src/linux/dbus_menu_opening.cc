// One opening of a tray's dbusmenu: the host's AboutToShow held while the
// script's listeners run, the menu handed over meanwhile, and the menu's end
// by a choice, by the host's "closed", or by another opening.
#include "linux/dbus_menu.h"

#include <time.h>

#include <algorithm>
#include <memory>

#include "linux/x11_pointer.h"

namespace linux_tray {

namespace {

// The listeners of a right click normally return within milliseconds; a
// host that waits longer for the reply than this shows a menu late, so a
// script that takes longer has its menu shown by the layout update instead.
constexpr uint64_t kHoldMicroseconds = 200 * 1000;
// How long a reply that waits for the host to read a changed layout may
// wait at least, even when the listeners used up most of the hold; the
// host reads it within a few milliseconds of the signal.
constexpr uint64_t kFetchMicroseconds = 50 * 1000;
// How long a choice may take to arrive after the host said that the menu
// closed: toolkits hide the menu before they report the item (Plasma sends
// "closed" for the root before "clicked" for the entry).
constexpr uint64_t kGraceMicroseconds = 250 * 1000;

uint64_t Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000ull + now.tv_nsec / 1000;
}

}  // namespace

bool DbusMenu::Open(menu_model::Items items, menu_layout::Layout layout, bool standing,
                    platform::MenuDone done) {
  if (!listening_) {
    // Nothing can be shown now; whatever menu still waits was dismissed,
    // since the script has gone on to ask for another.
    if (!standing) {
      if (request_) Finish(0);
      MenuFlight::EndAll();
    }
    return false;
  }
  if (request_) return false;
  request_ = std::make_unique<Request>();
  request_->items = std::move(items);
  request_->standing = standing;
  request_->flight = MenuFlight::Start(std::move(done), wake_);
  closeAt_ = UINT64_MAX;
  Export(std::move(layout));
  // The host showed the standing menu before the listeners were done, and
  // the user was quicker than they were. The node is looked up in the
  // layout now exported: a menu of another shape has other node ids, so a
  // choice made in the menu it replaced is dropped, never taken for another
  // entry.
  if (standing && earlyChoice_ >= 0) {
    const menu_layout::Node* node = layout_.Find(earlyChoice_);
    earlyChoice_ = -1;
    if (node != nullptr && node->choosable) Finish(node->choice);
  }
  return true;
}

void DbusMenu::ListenerDone() {
  if (!listening_) return;
  listening_ = false;
  earlyChoice_ = -1;
  // No menu was asked for: the script has no standing menu now, or it was
  // refused. The host's menu empties, and the next opening starts from an
  // empty one too.
  if (!request_) {
    standing_.clear();
    Export(menu_layout::Layout());
  }
  // Qt's importer (lxqt-panel) opens the menu with the entries it has as
  // soon as the plain AboutToShow returns, and reads a layout only when
  // told of a change by LayoutUpdated, not by the reply; if the reply came
  // before that read, the menu would open without the entries the
  // listeners just made. So the reply waits for the read, within the hold.
  if (held_ != nullptr && !heldGroup_ && hostBehind_) {
    heldUntil_ = std::max(heldUntil_, Now() + kFetchMicroseconds);
    return;
  }
  ReplyHeld();
}

void DbusMenu::End() {
  ReplyHeld();
  listening_ = false;
  if (request_) Finish(0);
}

void DbusMenu::Close() {
  ReplyHeld();
  listening_ = false;
  earlyChoice_ = -1;
  if (request_) Finish(0);
}

uint64_t DbusMenu::Tick(uint64_t now) {
  uint64_t next = UINT64_MAX;
  if (held_ != nullptr) {
    if (now >= heldUntil_) ReplyHeld();
    else next = heldUntil_;
  }
  if (!request_) return next;
  // Another tray's menu opened, and this one was dismissed.
  if (request_->flight->ended() || now >= closeAt_) {
    Finish(0);
    return next;
  }
  return std::min(next, closeAt_);
}

void DbusMenu::Hold(sd_bus_message* call, bool group, std::vector<int32_t> errors) {
  ReplyHeld();
  held_ = sd_bus_message_ref(call);
  heldGroup_ = group;
  heldErrors_ = std::move(errors);
  heldUntil_ = Now() + kHoldMicroseconds;
}

void DbusMenu::HostOpens() {
  // The menu of any tray that was still waiting is no longer on the
  // screen: this tray's own first, so that its outcome comes before the
  // right click.
  if (request_) Finish(0);
  MenuFlight::EndAll();
  listening_ = true;
  needUpdate_ = false;
  earlyChoice_ = -1;
  // The host's call says nothing of where it was clicked; X's pointer
  // does, in an X session. It is asked for off the connection's lock.
  if (connection_ != nullptr) {
    ReportAtPointer(connection_, sink_, platform::TrayEvent::kRightClick);
  } else {
    platform::EventPoint point;
    PointerPosition(&point);
    sink_(platform::TrayEvent::kRightClick, point);
  }
}

bool DbusMenu::HostEvent(sd_bus_message* call, int32_t id, const char* name) {
  const menu_layout::Node* node = layout_.Find(id);
  if (node == nullptr) return false;
  switch (menu_layout::KindOfEvent(name)) {
    case menu_layout::EventKind::kClicked:
      if (!node->choosable) break;
      if (request_) Finish(node->choice);
      else if (listening_) earlyChoice_ = id;
      break;
    case menu_layout::EventKind::kOpened:
      // Only GNOME Shell's "opened" starts an opening; Qt's comes after
      // the AboutToShow that did.
      if (id == 0 && !listening_ && shell_.Sent(call)) {
        callFollows_ = true;
        HostOpens();
      }
      break;
    case menu_layout::EventKind::kClosed:
      if (id == 0 && request_ && closeAt_ == UINT64_MAX)
        closeAt_ = Now() + kGraceMicroseconds;
      break;
    default:
      break;
  }
  return true;
}

void DbusMenu::ReplyHeld() {
  if (held_ == nullptr) return;
  sd_bus_message* call = held_;
  held_ = nullptr;
  hostBehind_ = false;
  if (!heldGroup_) {
    sd_bus_reply_method_return(call, "b", static_cast<int>(needUpdate_));
  } else {
    sd_bus_message* reply = nullptr;
    const int32_t root = 0;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', &root, needUpdate_ ? sizeof(root) : 0);
    if (r >= 0)
      r = sd_bus_message_append_array(reply, 'i', heldErrors_.data(),
                                      heldErrors_.size() * sizeof(int32_t));
    if (r >= 0) sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
  }
  sd_bus_message_unref(call);
  heldErrors_.clear();
  needUpdate_ = false;
}

void DbusMenu::Finish(int32_t outcome) {
  std::unique_ptr<Request> request = std::move(request_);
  closeAt_ = UINT64_MAX;
  Export(standingLayout_);
  request->flight->End(outcome);
}

}  // namespace linux_tray
