#include "linux/pixmap_cache.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace linux_tray {

namespace {

// Each entry is a picture's bytes, as read, and the set made from them.
// The pictures a process shows at once are few, so a list does.
struct Entry {
  std::vector<uint8_t> bytes;
  std::weak_ptr<const Pixmaps> pixmaps;
};

std::mutex cacheMutex;
std::vector<Entry> entries;

}  // namespace

bool SharedPixmapsFor(const IconImage& image, SharedPixmaps* out, std::string* error) {
  // The bytes are what is compared, so a file is read each time: a file
  // changed between two trays gives the second its new picture.
  IconImage read;
  read.inMemory = true;
  if (image.inMemory) {
    read.bytes = image.bytes;
  } else {
    std::ifstream file(image.path, std::ios::binary);
    // A file that cannot be read gives an icon without a picture.
    if (!file) {
      *out = std::make_shared<const Pixmaps>();
      return true;
    }
    read.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::lock_guard<std::mutex> lock(cacheMutex);
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const Entry& entry) { return entry.pixmaps.expired(); }),
                entries.end());
  for (const Entry& entry : entries) {
    if (entry.bytes != read.bytes) continue;
    if (SharedPixmaps found = entry.pixmaps.lock()) {
      *out = std::move(found);
      return true;
    }
  }
  Pixmaps made;
  if (!MakePixmaps(read, &made, error)) {
    // A file that is not an icon gives an icon without a picture, as
    // MakePixmaps has it; only bytes given as bytes are an error.
    if (image.inMemory) return false;
    error->clear();
    made.clear();
  }
  auto shared = std::make_shared<const Pixmaps>(std::move(made));
  entries.push_back({std::move(read.bytes), shared});
  *out = std::move(shared);
  return true;
}

}  // namespace linux_tray
