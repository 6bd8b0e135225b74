#include "language/tokenizer_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>

#include <unicode/parseerr.h>
#include <unicode/rbbi.h>
#include <unicode/unistr.h>

#include "base/exception.h"
#include "base/file.h"
#include "base/logging.h"
#include "base/sha256.h"
#include "language/language_module.h"

namespace zel {
namespace kavero {

namespace {

template <class Compose>
void log(std::uint16_t level, Compose&& compose) {
  wlog::log(wlog::kRuntimeId, level, [&](std::ostream& os) {
    os << "[Tokenizer] ";
    compose(os);
  });
}

// The modification time of a file, or nothing when it does not exist.
bool modification_time(const std::string& path, struct timespec& time) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  time = status.st_mtim;
  return true;
}

// Whole seconds since the Unix epoch, -1 when the file does not exist.
int64_t modification_seconds(const std::string& path) {
  struct timespec time;
  if (!modification_time(path, time)) return -1;
  return static_cast<int64_t>(time.tv_sec);
}

// Frees rule bytes the data owns and forgets any rule bytes.
void drop_rules(LanguageModuleData& data) {
  if (data.rules_owned && data.rules != nullptr) delete[] data.rules;
  data.rules = nullptr;
  data.rules_size = 0;
  data.rules_owned = false;
}

[[noreturn]] void missing_rule_file(const std::filesystem::path& rule_file,
                                    const std::string& name) {
  std::ostringstream message;
  message << "Missing tokenizer file: [" << name << "] "
          << rule_file.string();
  throw Exception(message);
}

// The cache file: a header, then the compiled rules as ICU gives them.
//   8 bytes  kMagic
//  32 bytes  SHA-256 digest of the rule file the rules were compiled from
//   4 bytes  length of the compiled rules, little-endian
//  32 bytes  SHA-256 digest of the compiled rules
// The rule file's digest decides whether the cache still stands for the
// rule file: a 64-bit hash would not do, as an edit of the same length
// that keeps it (a changed comment, say) can be found, and the language
// would go on cutting text by the rules that edit replaced. ICU checks
// little more than the header of compiled rules, and damaged rules make it
// read out of bounds; so the rules reach ICU only when both digests match.
// A cache of the earlier form (magic "KVTOKC01", 64-bit hashes) is not
// trusted and is rebuilt.
constexpr char kMagic[8] = {'K', 'V', 'T', 'O', 'K', 'C', '0', '2'};
constexpr std::size_t kDigestSize = std::tuple_size<Sha256Digest>::value;
constexpr std::size_t kRulesDigestAt = sizeof kMagic;
constexpr std::size_t kLengthAt = kRulesDigestAt + kDigestSize;
constexpr std::size_t kCompiledDigestAt = kLengthAt + 4;
constexpr std::size_t kHeaderSize = kCompiledDigestAt + kDigestSize;

std::string digest_of(const uint8_t* bytes, std::size_t size) {
  const Sha256Digest digest =
      sha256(std::string_view(reinterpret_cast<const char*>(bytes), size));
  return std::string(digest.begin(), digest.end());
}

std::string digest_of(const std::string& text) {
  return digest_of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t get(const std::string& in, std::size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::string header(const std::string& rules_digest, const uint8_t* bytes, uint32_t size) {
  std::string out(kMagic, sizeof kMagic);
  out += rules_digest;
  put(out, size, 4);
  out += digest_of(bytes, size);
  return out;
}

// Why the cache file's content cannot be used, or nothing when it can. The
// rule file's digest is compared when the rule file could be read.
std::string mismatch(const std::string& cache, bool rules_known, const std::string& rules_digest) {
  if (cache.size() < kHeaderSize || cache.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
    return "not a tokenizer cache file";
  }
  if (get(cache, kLengthAt, 4) != cache.size() - kHeaderSize) return "its length does not match";
  if (cache.compare(kCompiledDigestAt, kDigestSize,
                    digest_of(reinterpret_cast<const uint8_t*>(cache.data()) + kHeaderSize,
                              cache.size() - kHeaderSize)) != 0) {
    return "its checksum does not match";
  }
  if (rules_known && cache.compare(kRulesDigestAt, kDigestSize, rules_digest) != 0) {
    return "it was made from another rule file";
  }
  return "";
}

// Reads a whole cache file. Any failure becomes the one runtime error of an
// unreadable cache file.
std::string read_cache(const std::string& cache_file) {
  try {
    // A folder opens, but is no file to read.
    if (!std::filesystem::is_regular_file(cache_file)) {
      throw std::invalid_argument("not a regular file");
    }
    std::ifstream in;
    in.exceptions(std::ios::failbit | std::ios::badbit);
    in.open(cache_file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 0 || static_cast<uint64_t>(length) >
                          std::numeric_limits<uint32_t>::max()) {
      throw std::length_error("cache file too large");
    }
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<size_t>(length), '\0');
    in.read(&bytes[0], length);
    return bytes;
  } catch (const std::exception&) {
    throw std::runtime_error("can not read tokenizer cache file." +
                             cache_file);
  }
}

// Whether ICU accepts the bytes as compiled break rules.
bool valid_rules(const uint8_t* bytes, uint32_t size) {
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedBreakIterator test(bytes, size, status);
  return U_SUCCESS(status);
}

constexpr unsigned kCacheFileMode = 0644;

// A name for the new cache file beside the old one, unique among the
// processes and threads that may write it at once, and not to be foreseen
// by anyone who may write the folder (a random part). Of a length of its
// own, so that a cache file whose name is near the longest a folder takes
// still gets one.
std::string temporary_name(const std::string& cache_file) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 random(std::random_device{}());
  std::ostringstream name;
  name << ".tokenizer_cache." << ::getpid() << "." << counter++ << "." << std::hex << random();
  return (std::filesystem::path(cache_file).parent_path() / name.str()).string();
}

// Writes the cache file through a temporary file and a rename, so that the
// cache path holds either the old or the new file, never a part of one.
// The temporary file is a new one (nothing at its name is followed or
// written through) that only its owner may write, whatever a default
// access list of the folder would give (the umask applies as ever).
void write_cache(const std::string& cache_file, const std::string& rules_digest,
                 const uint8_t* bytes, uint32_t size) {
  const std::string temporary = temporary_name(cache_file);
  try {
    log(wlog::kLevelInfo,
        [&](std::ostream& os) { os << "Write cached : " << cache_file; });
    std::string content = header(rules_digest, bytes, size);
    content.append(reinterpret_cast<const char*>(bytes), size);
    file::write_new(temporary, content, kCacheFileMode);
    std::filesystem::rename(temporary, cache_file);
  } catch (const std::exception&) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    log(wlog::kLevelWarning, [&](std::ostream& os) {
      os << "Can not write cache file : " << cache_file;
    });
  }
}

// Reads the rule file; false when it cannot be read.
bool read_rules(const std::filesystem::path& rule_file, std::string& text) {
  try {
    text = file::load(rule_file.c_str());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Compiles the rule text, stores the iterator and its bytes in the data and
// writes the cache file.
void compile_rules(const std::filesystem::path& rule_file, const std::string& name,
                   const std::string& text, LanguageModuleData& data) {
  if (text.empty()) return;

  log(wlog::kLevelInfo, [&](std::ostream& os) {
    os << "Optimizing the " << name << " tokenizer file, this will take a while ...";
  });

  UParseError parse_error{};
  UErrorCode status = U_ZERO_ERROR;
  auto iterator = std::make_shared<icu::RuleBasedBreakIterator>(
      icu::UnicodeString::fromUTF8(text), parse_error, status);
  if (U_FAILURE(status)) {
    std::ostringstream message;
    message << "Loading regex parser :\n - file:" << rule_file.string()
            << "\n - line:" << parse_error.line << ":" << parse_error.offset;
    throw Exception(message);
  }

  drop_rules(data);
  data.rule_iterator = iterator;
  uint32_t size = 0;
  data.rules = iterator->getBinaryRules(size);
  data.rules_size = size;

  write_cache(rule_file.string() + "_cache", digest_of(text), data.rules,
              data.rules_size);
}

}  // namespace

void check_tokenizer_cache_file(const std::filesystem::path& rule_file,
                                const std::string& name,
                                LanguageModuleData& data) {
  // An empty path would make the cache path "_cache" in the working folder,
  // a file that belongs to no rule file.
  if (rule_file.empty()) missing_rule_file(rule_file, name);

  const std::string rules_path = rule_file.string();
  const std::string cache_file = rules_path + "_cache";
  std::string text;
  const bool rules_known = read_rules(rule_file, text);
  std::error_code error;
  if (std::filesystem::exists(cache_file, error)) {
    log(wlog::kLevelTrace, [&](std::ostream& os) {
      os << "Check : " << std::quoted(rules_path) << ":"
         << modification_seconds(rules_path) << " <= " << cache_file << ":"
         << modification_seconds(cache_file);
    });
    log(wlog::kLevelTrace,
        [&](std::ostream& os) { os << "Read cached : " << cache_file; });
    const std::string cache = read_cache(cache_file);
    const std::string why = mismatch(cache, rules_known, digest_of(text));
    const auto* rules = reinterpret_cast<const uint8_t*>(cache.data()) + kHeaderSize;
    const auto size = static_cast<uint32_t>(cache.size() - (why.empty() ? kHeaderSize : 0));
    if (why.empty() && valid_rules(rules, size)) {
      auto bytes = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
      std::memcpy(bytes.get(), rules, size);
      drop_rules(data);
      data.rules = bytes.release();
      data.rules_size = size;
      data.rules_owned = true;
      return;
    }
    log(wlog::kLevelTrace, [&](std::ostream& os) {
      os << "Rebuilding the cache file " << cache_file << ": "
         << (why.empty() ? "ICU refuses its rules" : why);
    });
  }
  if (!rules_known) missing_rule_file(rule_file, name);
  compile_rules(rule_file, name, text, data);
}

void create_tokenizer_cache_file(const std::filesystem::path& rule_file,
                                 const std::string& name,
                                 LanguageModuleData& data) {
  std::string text;
  if (!read_rules(rule_file, text)) missing_rule_file(rule_file, name);
  compile_rules(rule_file, name, text, data);
}

void create_tokenizer_cache_file(const std::string& rule_file) {
  LanguageModuleData data;
  const std::filesystem::path path(rule_file);
  check_tokenizer_cache_file(path, path.filename().string(), data);
}

}  // namespace kavero
}  // namespace zel
