// The org.kde.StatusNotifierItem object of one tray: the properties the host
// reads (picture, tooltip, status) and the calls it makes when the icon is
// clicked, which become the tray's events.
//
// The properties are read on the connection's thread and changed on the
// JavaScript thread, both under the connection's lock; the setters send the
// signal that tells the host to read the property again.
#ifndef QUILLBOX_LINUX_STATUS_ITEM_H_
#define QUILLBOX_LINUX_STATUS_ITEM_H_

#include <systemd/sd-bus.h>

#include <string>

#include "linux/icon_pixmap.h"
#include "platform.h"

namespace linux_tray {

// The path at which hosts look for an item when they are given a bus name.
extern const char kItemPath[];

class StatusItem {
 public:
  StatusItem(std::string id, platform::EventSink sink)
      : id_(std::move(id)), sink_(std::move(sink)) {}
  ~StatusItem();

  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Exports the object on `bus`; a negative errno on failure.
  int Export(sd_bus* bus);

  // Each setter changes the property and, once exported, signals it.
  void SetPixmaps(SharedPixmaps pixmaps);
  void SetToolTip(std::string text);
  // The Title, which is the tooltip's text until the script sets one.
  void SetTitle(std::string text);
  void SetActive(bool active);

 private:
  static const sd_bus_vtable kVtable[];
  static int GetIconPixmap(sd_bus*, const char*, const char*, const char*,
                           sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int GetToolTip(sd_bus*, const char*, const char*, const char*,
                        sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int GetText(sd_bus*, const char*, const char*, const char* property,
                     sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int GetItemIsMenu(sd_bus*, const char*, const char*, const char*,
                           sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int GetMenu(sd_bus*, const char*, const char*, const char*,
                     sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int OnActivate(sd_bus_message* call, void* userdata, sd_bus_error*);
  static int OnIgnored(sd_bus_message* call, void* userdata, sd_bus_error*);

  void Signal(const char* member, const char* types = nullptr,
              const char* text = nullptr);

  const std::string id_;
  const platform::EventSink sink_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  SharedPixmaps pixmaps_;
  std::string toolTip_;
  std::string title_;
  bool titled_ = false;
  bool active_ = true;
};

}  // namespace linux_tray

#endif  // QUILLBOX_LINUX_STATUS_ITEM_H_
