/*
 * Finds which lexicon streams an incremental build must recompile, and removes what a vanished
 * source left in the domain file and its twin. For each source, open loads the stored digests,
 * collect walks the tree and passes lexicon statements to add_lexicon, and close compares and
 * queues a new record; that order matters because open clears the state the other two share.
 * Queued records reach the twin only in finalize. forget_gone_sources works apart from the
 * detector object but reads the same hash records, so both must build record names alike.
 * detect_changes is a separate check that uses write times alone.
 */
#include "compiler/driver/lexicon_change_detector.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "base/input_pool.h"
#include "base/logging.h"
#include "compiler/backend/concept_definitions.h"
#include "compiler/backend/lexicon_builder.h"
#include "compiler/backend/string_string_map.h"
#include "compiler/driver/domain_database.h"
#include "compiler/parser/compiler_blackboard.h"
#include "core-afst/serialization.h"
#include "domain/record_names.h"

namespace zel {
namespace compiler {

namespace ser = afst::serialization;
namespace fs = std::filesystem;

// Joined to the source's name without a separator, as in "uniq_lexicon_hashb.kav". Records already
// stored are found by this exact text, so after a change of it every stream would look new.
const char* const kLexiconHashRecord = "uniq_lexicon_hash";

namespace {

// One field of an entry's hashed text: its length, ":" and the bytes, so
// that no two different field lists give the same text.
void append_field(std::string& text, const std::string& field) {
  // The fields "ab", "c" become "2:ab1:c", while "a", "bc" become "1:a2:bc"; joined bare, both
  // would be "abc".
  text += std::to_string(field.size());
  text += ':';
  text += field;
}

// The last write time of the file, or nothing when it does not exist.
std::optional<fs::file_time_type> write_time(const fs::path& path) {
  // The error_code overload reports failure without throwing, so a file whose time cannot be read
  // for another reason also counts as having no time.
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return time;
}

// Whole seconds since 1970 (truncated), -1 for no time; for log lines.
int64_t seconds_of(const std::optional<fs::file_time_type>& time) {
  if (!time) return -1;
  // The file clock's epoch need not be 1970, so the time is carried over as its distance from now.
  // The two clocks are read one after the other, which makes the result slightly inexact: enough
  // for a log line, not for comparing files.
  const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      *time - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

std::string canonical_text(const std::string& path) {
  std::error_code error;
  // Symbolic links are resolved in the part of the path that exists and the rest is only
  // normalized, so an input that is missing on disk still gets a name.
  const fs::path canonical = fs::weakly_canonical(fs::absolute(path), error);
  return error ? fs::absolute(path).lexically_normal().string() : canonical.string();
}

// Whether the file map's key is a source key of the path: the source's
// number in lowercase hexadecimal, "_" and the path's file name
// ("1f_people.kav" for ".../people.kav"); debug ids are not.
bool is_source_key(const std::string& key, const std::string& path) {
  const size_t underscore = key.find('_');
  // One to eight digits may stand before the first underscore, as many as a 32-bit number needs.
  // Later underscores belong to the file name: "0_my_words.kav" splits into "0" and
  // "my_words.kav".
  if (underscore == 0 || underscore == std::string::npos || underscore > 8) return false;
  for (size_t i = 0; i < underscore; ++i) {
    const char c = key[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return key.compare(underscore + 1, std::string::npos, fs::path(path).filename().string()) == 0;
}

}  // namespace

// --- HashInfoType -----------------------------------------------------------

void HashInfoType::ostream(std::ostream& os) const {
  // Made an object explicitly because a default JSON value would be written as null when the map
  // is empty.
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [name, digest] : *this) value[name] = digest;
  os << value.dump();
}

void HashInfoType::istream(std::istream& is) {
  nlohmann::json value;
  is >> value;
  if (!value.is_object()) return;
  // Collected aside so that a bad member after some good ones leaves the map untouched instead of
  // half replaced.
  std::map<std::string, std::string> read;
  for (const auto& [name, digest] : value.items()) {
    if (!digest.is_string() || !is_sha256_hex(digest.get<std::string>())) return;
    read.emplace(name, digest.get<std::string>());
  }
  static_cast<std::map<std::string, std::string>&>(*this) = std::move(read);
}

std::ostream& operator<<(std::ostream& os, const HashInfoType& hashes) {
  for (const auto& [name, hash] : hashes) os << name << ':' << hash << ';';
  return os;
}

// --- Hashing ----------------------------------------------------------------

std::string lexicon_input_stream(const ast::node::Lexicon& statement) {
  // The first "input" attribute decides and later ones are ignored. A value of "\"stem\"" has six
  // characters, of which the middle four are kept; a lone quote gives an empty name, without
  // letting size() - 2 wrap around.
  for (const auto& [key, value] : statement.attributes) {
    if (key != "input") continue;
    std::string stream = value;
    if (!stream.empty() && stream.front() == '"') {
      stream = stream.size() < 2 ? std::string() : stream.substr(1, stream.size() - 2);
    }
    return lexicon_stream_name(stream);
  }
  return "literal";
}

std::vector<Sha256Digest> lexicon_entry_digests(const ast::node::Lexicon& statement) {
  // What every entry of the statement shares.
  std::string shared;
  // For { walk: walking } = Motion@(kind="verb") on stream "stem" the shared text is
  // 4:stem6:Motion1:14:kind6:"verb" and the entry adds 4:walk7:walking. The attribute count, here
  // "1:1", marks where the attributes end and the entry's own fields begin.
  append_field(shared, lexicon_input_stream(statement));
  append_field(shared, statement.assignment.uri());
  append_field(shared, std::to_string(statement.assignment.attributes().size()));
  for (const auto& [key, value] : statement.assignment.attributes()) {
    append_field(shared, key);
    append_field(shared, value);
  }
  std::vector<Sha256Digest> digests;
  digests.reserve(statement.entries.size());
  std::string fields;
  for (const ast::node::LexiconEntry& entry : statement.entries) {
    fields.clear();
    append_field(fields, entry.text);
    append_field(fields, entry.secondary);
    Sha256 digest;
    digest.add(shared);
    digest.add(fields);
    digests.push_back(digest.finish());
  }
  return digests;
}

// Takes its own copy because it sorts. Each digest goes in as 32 raw bytes, a fixed width that
// needs no length prefix, and duplicates stay: entries a, b, a hash 96 bytes where a, b hash 64.
std::string lexicon_stream_digest(std::vector<Sha256Digest> entries) {
  std::sort(entries.begin(), entries.end());
  Sha256 digest;
  for (const Sha256Digest& entry : entries) {
    digest.add(std::string_view(reinterpret_cast<const char*>(entry.data()), entry.size()));
  }
  return to_hex(digest.finish());
}

// --- LexiconChangeDetector --------------------------------------------------

LexiconChangeDetector::LexiconChangeDetector(Blackboard& blackboard)
    : database_(blackboard.domain_database) {}

LexiconChangeDetector::~LexiconChangeDetector() = default;

// forget_gone_sources builds the same name from the file map's values, which are already the
// twin's names and so are not passed through source_keys again.
std::string LexiconChangeDetector::record_of(const std::string& source) const {
  return kLexiconHashRecord + (database_ ? database_->source_keys().key(source) : source);
}

void LexiconChangeDetector::open(const std::string& source) {
  current_entries_.clear();
  stored_hashes_.clear();
  // Without a twin the stored digests stay empty, and close then reports each stream of the source
  // as new.
  if (database_ && database_->twin_db()) {
    stored_hashes_ = ser::get_object<HashInfoType>(database_->twin_db().get(), record_of(source));
  }
}

void LexiconChangeDetector::collect(const ast::node::Root& root) {
  LexiconChangeDetectorVisitor visitor(*this);
  visitor(root);
}

void LexiconChangeDetector::add_lexicon(const ast::node::Lexicon& statement) {
  // Entries accumulate over all statements of the stream until close, since the digest can be
  // computed only once the whole source has been walked.
  std::vector<Sha256Digest>& entries = current_entries_[lexicon_input_stream(statement)];
  const std::vector<Sha256Digest> digests = lexicon_entry_digests(statement);
  entries.insert(entries.end(), digests.begin(), digests.end());
}

void LexiconChangeDetector::close(const std::string& source) {
  HashInfoType current;
  for (auto& [stream, entries] : current_entries_) {
    current[stream] = lexicon_stream_digest(std::move(entries));
  }
  current_entries_.clear();
  // Whether `in` lacks the name or holds another digest for it.
  auto differs = [](const HashInfoType& in, const std::string& name, const std::string& hash) {
    auto found = in.find(name);
    return found == in.end() || found->second != hash;
  };
  // A stream with a changed digest is found by both loops and listed twice, an added one only by
  // the first and a removed one only by the second.
  for (const auto& [name, hash] : current) {
    if (differs(stored_hashes_, name, hash)) changed_lexicons_.push_back(name);
  }
  for (const auto& [name, hash] : stored_hashes_) {
    if (differs(current, name, hash)) changed_lexicons_.push_back(name);
  }
  // A source with neither lexicons nor a record compares equal and gets no record, while one that
  // lost its last lexicon stores {}. The twin keeps the old digests until finalize, so a build
  // that stops before then finds the same differences next time.
  if (current != stored_hashes_) {
    pending_records_.emplace_back(record_of(source), current);
  }
}

void LexiconChangeDetector::finalize() {
  if (!database_ || !database_->twin_db()) return;
  for (const auto& [record, hashes] : pending_records_) {
    ser::store_object(database_->twin_db().get(), record, hashes, std::string());
  }
}

std::shared_ptr<LexiconChangeDetector> get_visitor_detect_incremental_changes(
    Blackboard& blackboard) {
  return std::make_shared<LexiconChangeDetector>(blackboard);
}

// --- Newer inputs -------------------------------------------------------------

bool detect_changes(const fs::path& domain_file, const InputPool& inputs) {
  const std::optional<fs::file_time_type> domain_time = write_time(domain_file);
  for (const auto& input : inputs) {
    const std::optional<fs::file_time_type> time = write_time(input->get_id());
    wlog::log(wlog::kCompilerId, wlog::kLevelDebug, [&](std::ostream& os) {
      os << " check:" << input->get_id() << ":" << seconds_of(time);
    });
    // Stops at the first newer input, so later ones are neither checked nor logged. With the
    // domain written at .100 of a second, an input at .900 of that second is newer and one at .100
    // is not.
    if (time && (!domain_time || *domain_time < *time)) return true;
  }
  return false;
}

// --- Gone sources -------------------------------------------------------------

GoneSources forget_gone_sources(Blackboard& blackboard, const InputPool& inputs) {
  const std::shared_ptr<DomainDatabase> database = blackboard.domain_database;
  if (!database) {
    std::ostringstream message;
    message << "Forgetting gone sources needs the build's domain database.";
    throw Exception(message);
  }
  sqlite3* domain = database->domain_db().get();
  sqlite3* twin = database->twin_db().get();

  // The twin names the sources as source_keys.h says.
  const SourceKeys& keys = database->source_keys();
  std::set<std::string> current;
  // Canonical paths make "./a.kav" and "a.kav" the same source; compared as spelled, a source
  // still in use could be taken for gone and lose its records.
  for (const auto& input : inputs) current.insert(keys.key(canonical_text(input->get_id())));

  StringStringMap file_map = ser::get_object<StringStringMap>(twin, kavero::kFileMapRecord);
  std::set<std::string> gone;
  for (const auto& entry : file_map) {
    if (current.count(entry.second) == 0) gone.insert(entry.second);
  }

  GoneSources answer;
  if (gone.empty()) return answer;

  std::set<std::string> streams;
  // Several entries can name one source. All entries of a gone source are erased, but only those
  // with a source key lead to records in the domain file.
  for (auto entry = file_map.begin(); entry != file_map.end();) {
    if (gone.count(entry->second) == 0) {
      ++entry;
      continue;
    }
    if (is_source_key(entry->first, entry->second)) {
      // Rule and bitset records name their source as "$DAZ:" + key + "__l".
      ser::delete_binary_data_like(
          domain, "%" + ser::like_escape("$DAZ:" + entry->first + "__l") + "%");
    }
    entry = file_map.erase(entry);
  }
  for (const std::string& path : gone) {
    // The hashes must be read before their record is deleted, as they alone tell which streams the
    // gone source fed and the driver has to rebuild.
    const HashInfoType hashes = ser::get_object<HashInfoType>(twin, kLexiconHashRecord + path);
    for (const auto& stream : hashes) streams.insert(stream.first);
    ser::delete_binary_data(twin, kLexiconHashRecord + path);
    ser::delete_binary_data(twin, kSourceDefinitionsRecord + path);
    answer.paths.push_back(path);
  }
  answer.streams.assign(streams.begin(), streams.end());
  ser::store_object(twin, kavero::kFileMapRecord, file_map, std::string());

  wlog::log(wlog::kCompilerId, wlog::kLevelDebug, [&](std::ostream& os) {
    os << "Sources gone since the last build:";
    for (const std::string& path : answer.paths) os << ' ' << path;
  });
  return answer;
}

}  // namespace compiler
}  // namespace zel
