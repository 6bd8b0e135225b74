#include "engine/plugin_loader.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sstream>
#include <system_error>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/dll/import.hpp>
#include <boost/dll/shared_library.hpp>
#include <boost/move/utility_core.hpp>

#include "api/client_exception.h"
#include "base/exception.h"
#include "base/logging.h"
#include "matcher/plugin_calls.h"

// Constant-initialised: it is usable before any static initialiser runs.
std::mutex global_plugin_mutex;

namespace zel {
namespace kavero {

namespace fs = std::filesystem;

namespace {

constexpr char kTag[] = "[PLUGIN]:";

template <class Compose>
void log(std::uint16_t level, Compose&& compose) {
  wlog::log(wlog::kRuntimeId, level, std::forward<Compose>(compose));
}

// The extension of a file name: from its last "." on, or empty.
std::string extension_of(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  return dot == std::string::npos ? std::string() : file_name.substr(dot);
}

// Sets `result` to the regular file (symbolic links followed) of `folder`
// whose name has the extension `extension` (any when empty) and begins with
// `prefix`, the greatest such name in byte order, so the choice does not
// depend on the order in which the file system lists the folder. `result`
// stays as it was when there is none. Sub-folders are not entered.
void find_plugin_file(const std::string& folder, const std::string& extension,
                      const std::string& prefix, std::string& result) {
  std::string best;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!extension.empty() && extension_of(name) != extension) continue;
    std::error_code error;
    if (!fs::is_regular_file(entry.path(), error)) continue;
    if (best.empty() || name > best) best = name;
  }
  if (!best.empty()) result = (fs::path(folder) / best).string();
}

bool exists(const std::string& path) {
  if (path.empty()) return false;
  return fs::exists(path);
}

// How many PluginLocks the thread holds.
thread_local int plugin_lock_depth = 0;

[[noreturn]] void refuse(const std::string& file, const std::string& reason) {
  std::ostringstream message;
  message << "Cannot load plugin " << file << ": " << reason;
  throw Exception(message);
}

// Reads `size` bytes at `offset`; false when the file ends before.
bool read_at(int fd, void* into, size_t size, off_t offset) {
  char* to = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = ::pread(fd, to, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Whether [offset, offset + size) lies within a file of `file_size` bytes.
bool within(uint64_t offset, uint64_t size, uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

// Refuses, before the system loader maps it, a file that is not a regular
// file (a FIFO would block the open), or that is not an ELF shared object of
// this machine's class and byte order whose program header table and every
// segment's file range lie within the file (a segment past the end of a
// cut-short file is mapped, and touching it raises SIGBUS).
void check_shared_object(const std::string& file) {
  // Not blocking, so that a FIFO put in place after the directory scan is
  // refused below instead of waiting for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) refuse(file, std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status;
  if (::fstat(fd, &status) != 0) refuse(file, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) refuse(file, "not a regular file");
  const uint64_t size = static_cast<uint64_t>(status.st_size);

  ElfW(Ehdr) header;
  if (!read_at(fd, &header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    refuse(file, "not an ELF file");
  }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
  constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif
  constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder) {
    refuse(file, "an ELF file of another machine class or byte order");
  }
  if (header.e_type != ET_DYN) refuse(file, "not an ELF shared object");
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
      !within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), size)) {
    refuse(file, "its program headers do not lie within the file (cut short?)");
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    if (!read_at(fd, &segment, sizeof segment,
                 static_cast<off_t>(header.e_phoff + i * sizeof(ElfW(Phdr))))) {
      refuse(file, "its program headers do not lie within the file (cut short?)");
    }
    if (!within(segment.p_offset, segment.p_filesz, size)) {
      std::ostringstream reason;
      reason << "segment " << i << " (bytes " << segment.p_offset << " to "
             << segment.p_offset + segment.p_filesz << ") runs past the end of the file ("
             << size << " bytes; cut short?)";
      refuse(file, reason.str());
    }
  }
}

}  // namespace

PluginLock::PluginLock() {
  if (plugin_lock_depth++ == 0) global_plugin_mutex.lock();
}

PluginLock::~PluginLock() {
  if (--plugin_lock_depth == 0) global_plugin_mutex.unlock();
}

std::string generate_plugin_filename(const std::string& folder,
                                     const std::string& name) {
  const std::string stem = name == "python" ? std::string("_kavero") : name;
  const std::string first = (fs::path(folder) / (stem + ".so")).string();
  if (exists(first)) return first;
  std::string result;
  find_plugin_file(folder, ".so", stem + "_plugin", result);
  return exists(result) ? result : std::string();
}

std::string plugin_registration_name(const std::string& file) {
  const std::string name = fs::path(file).filename().string();
  return name.substr(0, name.find('.'));
}

const boost::shared_ptr<plugins::API>& empty_plugin() {
  static const boost::shared_ptr<plugins::API> empty;
  return empty;
}

boost::shared_ptr<plugins::API> open_plugin(const std::string& file,
                                            const std::string& basename,
                                            const std::string& options) {
  log(wlog::kLevelTrace, [&](std::ostream& os) {
    os << kTag << "!!! load_plugin basename:" << basename << " name:" << file;
  });
  log(wlog::kLevelTrace,
      [&](std::ostream& os) { os << kTag << "basename:" << basename; });
  log(wlog::kLevelTrace,
      [&](std::ostream& os) { os << kTag << "Shared Object File:" << file; });
  try {
    check_shared_object(file);
    // The path always names its folder, so no library search path is used.
    boost::dll::shared_library library(
        boost::dll::fs::path(file),
        boost::dll::load_mode::rtld_global | boost::dll::load_mode::rtld_now);
    boost::shared_ptr<plugins::API> plugin =
        boost::dll::import<plugins::API>(boost::move(library), "plugin");
    log(wlog::kLevelTrace,
        [&](std::ostream& os) { os << kTag << "Done Loading :" << file; });
    log(wlog::kLevelTrace, [&](std::ostream& os) {
      os << kTag << basename << " correct signature = OK";
    });
    zel_exception error = plugins::cleared_error();
    const bool ready = plugin->initialize(options.c_str(), &error);
    omr::common::handle_exception(error);
    if (!ready) return boost::shared_ptr<plugins::API>();
    log(wlog::kLevelTrace,
        [&](std::ostream& os) { os << kTag << basename << " Status = OK"; });
    return plugin;
  } catch (const std::exception& e) {
    log(wlog::kLevelError, [&](std::ostream& os) {
      os << kTag << "Could not load " << file << ":" << e.what();
    });
    throw;
  }
}

}  // namespace kavero
}  // namespace zel
