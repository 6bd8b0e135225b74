#include "compiler/backend/lexicon_builder.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/file.h"
#include "base/logging.h"
#include "base/options.h"
#include "base/stream_name.h"
#include "base/string_util.h"
#include "base/text_excerpt.h"
#include "base/unicode.h"
#include "compiler/backend/label_pair_minimization.h"
#include "compiler/backend/entry_overlaps.h"
#include "compiler/backend/merged_states.h"
#include "compiler/backend/result_store.h"
#include "compiler/backend/union_determinization.h"
#include "compiler/backend/bucket_files.h"
#include "compiler/driver/domain_database.h"
#include "compiler/driver/uniq_name.h"
#include "compiler/parser/compiler_blackboard.h"
#include "compiler/parser/diagnostics.h"
#include "compiler/parser/grammar_context.h"
#include "compiler/parser/lexicon_entry_text.h"
#include "compiler/parser/pattern_growth.h"
#include "core-afst/formatted_string.h"
#include "core-afst/network_budget.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {

namespace ser = afst::serialization;
using nlohmann::json;

namespace {

constexpr char kLexiconInfo[] = "lexicon_info";
constexpr char kEntriesKey[] = "entries";
constexpr std::uint16_t kBuildLog = 0;
// The entries of a bucket joined into one network at a time.
constexpr uint64_t kUnionBlock = 10000;
// The plain entries of a sliced group go into buckets of this many on the
// group's thread, each built directly from its entries. A group's record
// depends on how its entries are cut into buckets (the same relation, not
// always the same states), so the cuts stay what they were.
constexpr int kPlainSlice = 1000;

std::string hex(uint64_t number) {
  std::ostringstream out;
  out << std::hex << number;
  return out.str();
}

// Unions the networks of the builder's root level from the index `from` on
// into one. The union marks the end state of the current network final, as
// it does for a network being built; the current network here is complete
// (a closed entry, a network read from a file), so it is given a state of
// its own to mark, which nothing reaches and the next determinisation
// drops.
void union_root_networks(afst::Builder& builder, int from = 0) {
  afst::stack_item* current = builder.current_item();
  if (current != nullptr && current->network != nullptr) current->network->AddState();
  builder.applyUnion(from);
}

bool has_root_networks(const afst::Builder& builder) {
  return !builder.roots().empty() && !builder.roots().front()->children.empty();
}

// Determinisation takes the empty label for a label like any other, so the
// epsilon arc by which a union leaves its new start survives it: the start
// reads nothing and leads to the state where the union's members begin.
// Such a start (not final, that one arc its only one) is skipped; the
// network keeps its relation.
void skip_epsilon_start(fst::StdVectorFst& network) {
  using Arc = fst::StdArc;
  for (Arc::StateId start = network.Start(); start != fst::kNoStateId; start = network.Start()) {
    if (network.Final(start) != Arc::Weight::Zero() || network.NumArcs(start) != 1) return;
    const Arc& arc = fst::ArcIterator<fst::StdVectorFst>(network, start).Value();
    if (arc.ilabel != 0 || arc.olabel != 0 || arc.weight != Arc::Weight::One() ||
        arc.nextstate == start) {
      return;
    }
    network.SetStart(arc.nextstate);
  }
}

bool has_epsilon_arcs(const fst::StdVectorFst& network) {
  for (fst::StateIterator<fst::StdVectorFst> states(network); !states.Done(); states.Next()) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(network, states.Value()); !arcs.Done();
         arcs.Next()) {
      if (arcs.Value().ilabel == 0 && arcs.Value().olabel == 0) return true;
    }
  }
  return false;
}

// Optimises a bucket's determinised union on the bucket's thread:
// minimised, epsilons removed. The label-pair minimisation first merges the
// many states of the determinised union that already share their
// continuations (most of a lexicon's word ends), so the transducer
// minimisation that follows, the costly one per state, works on a network
// a fraction of the size.
void optimize_determinised_bucket(afst::Builder& builder) {
  builder.setProperties();
  minimize_label_pairs(*builder.current_item()->network);
  builder.setProperties();
  builder.minimize();
  builder.setProperties();
  builder.removeEpsilon();
  builder.setProperties();
}

// Optimises the union of a bucket: determinised, then as above.
void optimize_bucket(afst::Builder& builder) {
  builder.build(false);
  optimize_determinised_bucket(builder);
}

// Makes the builder's current network the determinised union of the
// group's buckets (the networks of its first root). The union of acyclic
// buckets is determinised directly (union_determinization.h), a fraction
// of the library's time and memory on a large group; the buckets are
// released then. Otherwise, and for a bucket of at most one state (which
// the library's union treats apart), the library unions and determinises.
void determinize_group(afst::Builder& builder) {
  const auto& members = builder.roots().front()->children;
  std::vector<const fst::StdVectorFst*> networks;
  bool direct = true;
  for (const auto& member : members) {
    networks.push_back(member->network.get());
    direct = direct && member->network->NumStates() > 1;
  }
  if (direct) {
    auto result = builder.newNetwork();
    if (determinize_union(networks, result.get(), builder.growth())) {
      for (const auto& member : members) member->network.reset();
      builder.current_item()->network = std::move(result);
      builder.setProperties();
      return;
    }
  }
  if (members.size() > 1) union_root_networks(builder);
  builder.build(false);
}

// Optimises the union of a group's buckets, each optimised by
// optimize_bucket. Every output of a bucket is as early as it can be (the
// transducer minimisation put it there), and determinisation writes on
// each arc the longest prefix the outputs of the paths it joins have in
// common; so the outputs of the determinised union are as early as they
// can be as well, and the label-pair minimisation gives the minimal
// network on its own, without the transducer minimisation's work over the
// whole group on one thread. The buckets hold no epsilon arcs, so the
// determinised union holds none but the one its start leaves by, which is
// skipped rather than removed by a walk over every state.
void optimize_group(afst::Builder& builder) {
  determinize_group(builder);
  skip_epsilon_start(*builder.current_item()->network);
  minimize_label_pairs(*builder.current_item()->network);
  builder.setProperties();
  if (has_epsilon_arcs(*builder.current_item()->network)) builder.removeEpsilon();
  builder.setProperties();
}

void remove_file(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The streams this build rebuilds, under their lexicon names, among the
// stream names.
std::set<std::string> streams_to_build(const ResultStore& store) {
  std::set<std::string> streams;
  for (const std::string& name : store.update_lexicons) {
    if (stream_types.count(name) != 0) streams.insert(lexicon_stream_name(name));
  }
  return streams;
}

// Deletes the records of a stream, under each of its names.
void delete_stream_records(ResultStore& store, const std::string& stream) {
  sqlite3* db = store.database->domain_db().get();
  for (const auto& entry : stream_types) {
    if (lexicon_stream_name(entry.first) == stream) {
      ser::delete_binary_data(db, make_lexicon_table_name(entry.first));
    }
  }
}

bool group_is_empty(const ResultStore& store, const std::string& stream) {
  auto group = store.lexicon_cache.find(make_lexicon_table_name(stream));
  return group == store.lexicon_cache.end() || group->second.entries.empty();
}

// Rewrites "lexicon_info" so that it counts the entries of every stored
// group: those built now from `built`, the others from the record before.
void store_lexicon_info(ResultStore& store, const json& built,
                        const std::set<std::string>& rebuilt) {
  sqlite3* db = store.database->domain_db().get();
  json before = json::object();
  const ser::BinaryData record = ser::get_binary_data(db, kLexiconInfo);
  if (!record.second.empty()) {
    json parsed = json::parse(record.second.begin(), record.second.end(), nullptr, false);
    if (parsed.is_object()) before = std::move(parsed);
  }
  json info = json::object();
  int64_t total = 0;
  std::set<std::string> streams;
  for (const auto& entry : stream_types) streams.insert(lexicon_stream_name(entry.first));
  for (const std::string& stream : streams) {
    if (!ser::has_binary_data(db, make_lexicon_table_name(stream))) continue;
    const json& source = rebuilt.count(stream) != 0 ? built : before;
    auto count = source.find(stream);
    if (count == source.end() || !count->is_number_unsigned()) continue;
    const uint64_t value = count->get<uint64_t>();
    if (value == 0) continue;
    info[stream] = value;
    total += static_cast<int64_t>(value);
  }
  if (total == 0) {
    ser::delete_binary_data(db, kLexiconInfo);
    return;
  }
  info[kEntriesKey] = total;
  const std::string text = info.dump();
  wlog::log(wlog::kCompilerId, wlog::kLevelInfo,
            [&](std::ostream& os) { os << kLexiconInfo << ": " << text; });
  ser::store_binary_data(db, kLexiconInfo, std::string(), text.data(), text.size());
}

// Waits for every task, keeping the paths of those that succeed in the
// context (so that they are removed whatever happens); then raises the
// first failure.
void collect_bucket_files(std::vector<std::future<std::vector<std::string>>>& tasks,
                          BuildLexiconContext& context) {
  std::exception_ptr failure;
  for (auto& task : tasks) {
    try {
      for (std::string& path : task.get()) context.fsm_files.push_back(std::move(path));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  tasks.clear();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// --- BuilderSlots -------------------------------------------------------------

BuilderSlots::BuilderSlots(int limit) : limit_(std::max(limit, 1)) {}

BuilderSlots::Slot::Slot(BuilderSlots& slots) : slots_(slots) {
  std::unique_lock<std::mutex> lock(slots_.mutex_);
  slots_.free_.wait(lock, [this] { return slots_.used_ < slots_.limit_; });
  ++slots_.used_;
  slots_.peak_ = std::max(slots_.peak_, slots_.used_);
}

BuilderSlots::Slot::~Slot() {
  {
    std::lock_guard<std::mutex> lock(slots_.mutex_);
    --slots_.used_;
  }
  slots_.free_.notify_one();
}

int BuilderSlots::peak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

int builder_limit(int threads) {
  if (threads >= 1) return threads;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::string lexicon_stream_name(const std::string& name) {
  if (name == "lemma") return "stem";
  if (name == "normalized_lemma") return "normalized_stem";
  return name;
}

// --- Thread and bucket counts --------------------------------------------------

int get_concurrency_number(Blackboard& blackboard) {
  const std::string value =
      blackboard.options ? blackboard.options->get("threads", "auto") : std::string("auto");
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  if (value == "auto") return hardware;
  const int n = static_cast<int>(static_cast<int32_t>(std::strtoll(value.c_str(), nullptr, 10)));
  return n == 0 ? hardware : n;
}

int get_nrof_buckets(int threads, int entries) {
  if (entries <= 499) return threads <= 0 ? threads : 1;
  if (entries <= 2499) return std::min(threads, 4);
  if (entries <= 9999) return std::min(threads, 8);
  return std::min(threads, 16);
}

int get_nrof_buckets_st(int entries) { return entries <= 4999 ? 1 : entries / 5000; }

std::vector<std::vector<const EntryInfo*>> generate_buckets(
    const std::vector<const EntryInfo*>& entries, unsigned count) {
  std::vector<std::vector<const EntryInfo*>> buckets;
  buckets.reserve(count);
  size_t taken = 0;
  for (unsigned i = 0; i < count; ++i) {
    const size_t size = (entries.size() - taken) / (count - i);
    buckets.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(taken),
                         entries.begin() + static_cast<std::ptrdiff_t>(taken + size));
    taken += size;
  }
  return buckets;
}

// --- One bucket -----------------------------------------------------------------

namespace {

// Appends the characters of [it, end) to the labels, one label each. Bad
// UTF-8 raises the UTF-8 library's errors.
void append_characters(const char* it, const char* end, std::vector<std::string>& labels) {
  while (it != end) {
    const char* character = it;
    string::unicode::next(it, end);
    labels.emplace_back(character, it);
  }
}

// The output labels of an entry's canonical form: one per character, so
// that every symbol of the record is UTF-8 text, which is what the runtime
// asks of a lexicon's symbols (a label per byte would cut a character in
// pieces that do not read). A lookup joins the labels of a path, so the
// output text is the canonical form all the same.
std::vector<std::string> canonical_labels(const std::string& canonical) {
  std::vector<std::string> labels;
  append_characters(canonical.data(), canonical.data() + canonical.size(), labels);
  return labels;
}

}  // namespace

void add_entry_to_builder(std::shared_ptr<afst::Builder>& builder, const char* text,
                          const ast::node::AssignCaptureGroup& capture, const char* canonical,
                          const std::string& /*record_name*/) {
  builder->open_rule();
  builder->open_group();
  afst::add_formatted_string(builder, text);
  builder->close_group("");
  if (canonical != nullptr && *canonical != '\0') {
    builder->open_group();
    for (const std::string& character : canonical_labels(canonical)) {
      builder->pushArc("eps", character);
    }
    builder->pushArc("eps", "+");
    builder->close_group("");
  }
  builder->pushArc("eps", capture.uri());
  if (!capture.attributes().empty()) {
    std::ostringstream attributes;
    attributes << "@" << capture.attributes();
    builder->pushArc("eps", attributes.str());
  }
  builder->close_rule();
}

namespace {

// Writes the builder's current network into a new temporary file in the
// folder and clears the builder; the file's path. The file is made new
// (base/file.h) before the network is written into it, so nothing that is
// at its name is written over, through or removed.
std::string save_bucket(afst::Builder& builder, const std::filesystem::path& folder) {
  const std::string path = (folder / generate_uniq_name("tmp-kav-", ".fsm")).string();
  ::close(file::create_new(path));
  try {
    builder.save(path);
  } catch (...) {
    remove_file(path);
    throw;
  }
  builder.clear();
  return path;
}

}  // namespace

std::filesystem::path bucket_folder(const Blackboard& blackboard) {
  for (const std::string* file : {&blackboard.domain_file, &blackboard.output_file}) {
    if (file->empty()) continue;
    const std::filesystem::path folder = std::filesystem::absolute(*file).parent_path();
    if (!folder.empty()) return folder;
  }
  return std::filesystem::temp_directory_path();
}

std::string create_intermediate_union_fsm(std::shared_ptr<afst::Builder> builder,
                                          const std::string& /*record_name*/,
                                          const std::filesystem::path& folder) {
  if (!has_root_networks(*builder)) return std::string();
  union_root_networks(*builder);
  optimize_bucket(*builder);
  return save_bucket(*builder, folder);
}

namespace {

// The entry of a bucket element, whatever the bucket holds.
const EntryInfo* get_entry_info_union_bucket(const EntryInfo* entry) { return entry; }
[[maybe_unused]] const EntryInfo* get_entry_info_union_bucket(const EntryInfo& entry) {
  return &entry;
}
[[maybe_unused]] const EntryInfo* get_entry_info_union_bucket(
    const std::pair<const std::string, EntryInfo>& entry) {
  return &entry.second;
}

template <class Bucket>
std::string union_bucket_base(const Bucket& bucket, const std::string& record_name,
                              const std::filesystem::path& folder) {
  auto builder = std::make_shared<afst::Builder>();
  uint64_t count = 0;
  for (const auto& element : bucket) {
    const EntryInfo* entry = get_entry_info_union_bucket(element);
    add_entry_to_builder(builder, entry->literal.c_str(), entry->capture, entry->canonical.c_str(),
                         record_name);
    ++count;
    // Entries joined in blocks: each block into one network of its own, so
    // that no union is copied again by the next one.
    if (count % kUnionBlock == 0) union_root_networks(*builder, count / kUnionBlock - 1);
  }
  return create_intermediate_union_fsm(builder, record_name, folder);
}

// --- Buckets of plain entries ---------------------------------------------------

// The number of slices the plain entries of a group get on its thread.
int plain_slices(int entries) { return std::max(1, entries / kPlainSlice); }

// The characters the formatted-string syntax reads as more than themselves.
constexpr char kSyntaxCharacters[] = "()*+.?[]\\{}|";

// The end of the text an entry's literal has before its end marker (the
// literal's size when it has none).
std::string::size_type end_of_text(const std::string& literal) {
  if (literal.empty() || literal.back() != ']') return literal.size();
  const std::string::size_type open = literal.rfind("[#end");
  if (open == std::string::npos || literal.find(']', open) != literal.size() - 1) {
    return literal.size();
  }
  return open;
}

// Whether the literal is plain: text without pattern syntax, maybe
// followed by its end marker.
bool is_plain_literal(const std::string& literal) {
  const std::string::size_type end = end_of_text(literal);
  if (end == 0) return false;
  return literal.find_first_of(kSyntaxCharacters) >= end;
}

// The input labels add_formatted_string makes of a plain literal: one per
// character, then the end marker's; false for any other literal. Bad
// UTF-8 raises the UTF-8 library's errors, as there.
bool plain_labels(const std::string& literal, std::vector<std::string>& labels) {
  labels.clear();
  if (!is_plain_literal(literal)) return false;
  const std::string::size_type text_end = end_of_text(literal);
  append_characters(literal.data(), literal.data() + text_end, labels);
  if (text_end != literal.size()) {
    labels.emplace_back(literal, text_end + 1, literal.size() - text_end - 2);
  }
  return true;
}

// The keys of texts in one of a builder's tables, added when missing.
class TableKeys {
 public:
  TableKeys(afst::Builder& builder, bool lower) : builder_(builder), lower_(lower) {}
  int key(const std::string& text) {
    const auto found = keys_.find(text);
    if (found != keys_.end()) return found->second;
    if (lower_) {
      builder_.push_lower_lable(text);
    } else {
      builder_.push_upper_lable(text);
    }
    const auto& table = lower_ ? builder_.lower_table() : builder_.upper_table();
    const int key = static_cast<int>(table->Find(text));
    keys_.emplace(text, key);
    return key;
  }

 private:
  afst::Builder& builder_;
  const bool lower_;
  std::unordered_map<std::string, int> keys_;
};

// The order of plain literals in which the entries below any state of
// their network come one after another: by text (bytes, so by
// characters), an entry without end marker before those with one, end
// markers by their number. It is the order of the group's entries, whose
// end markers are numbered in the order of their texts' entries.
bool plain_literal_less(const EntryInfo* a, const EntryInfo* b) {
  const std::string& x = a->literal;
  const std::string& y = b->literal;
  const std::string::size_type x_text = end_of_text(x);
  const std::string::size_type y_text = end_of_text(y);
  const int text = x.compare(0, x_text, y, 0, y_text);
  if (text != 0) return text < 0;
  const std::string::size_type x_marker = x.size() - x_text;
  const std::string::size_type y_marker = y.size() - y_text;
  if (x_marker != y_marker) return x_marker < y_marker;
  return x.compare(x_text, x_marker, y, y_text, y_marker) < 0;
}

// Builds the optimised network of plain entries given in plain_literal_less
// order the way a minimal acyclic automaton is built from sorted words:
// the entries share the states of their common beginning, which stay open
// while entries below them come; a state is closed once the entries move
// past it, and is then merged with a closed state of the same
// continuations (merged_states.h).
//
// What the entries below a state have in common in their outputs is
// written as early as it can be, one output label an arc: the two arcs
// that read the first empty labels, then each arc of the entries' labels,
// writes the next label of what the entries below the state it leads to
// have in common, when there is one left; the arc that ends an entry
// (input label empty) writes what is left of the entry's output, on a
// chain of such arcs, and an entry with nothing left makes its state
// final. How far a state's output is ahead depends on the states above
// it and is known only when they close, so the entries are walked twice:
// once to measure the common output of every state, once to build.
class PlainNetworkBuilder {
 public:
  using Arc = fst::StdArc;
  using StateId = Arc::StateId;

  // Adds the next entry: the keys of its input labels and of its output
  // labels (without empty ones).
  void add(const std::vector<int>& input, const std::vector<int>& output) {
    inputs_.insert(inputs_.end(), input.begin(), input.end());
    input_begin_.push_back(inputs_.size());
    outputs_.insert(outputs_.end(), output.begin(), output.end());
    output_begin_.push_back(outputs_.size());
  }

  // Writes the network of the entries into `network` (keeping its tables);
  // false when two entries have one input or come out of order.
  bool finish(fst::StdVectorFst* network) {
    if (!walk(false)) return false;
    MergedStates states(common_.size() + output_begin_.size());
    states_ = &states;
    walk(true);
    states_ = nullptr;
    states.write(start_, network);
    return true;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  struct Open {
    int label;           // the input label of the arc into the state
    size_t first;        // an entry below it
    size_t common;       // the length of the output its entries share
    size_t written;      // how much of that the arcs into it have written
    size_t end;          // the entry that ends at it, or kNone
    size_t child_begin;  // its closed successors in successors_ from here on
    size_t id;           // its number in the order the states are opened
  };
  struct Successor {
    int label;
    size_t first;
    size_t common;
    StateId state;
  };

  size_t entries() const { return input_begin_.size() - 1; }
  const int* output_of(size_t entry) const { return outputs_.data() + output_begin_[entry]; }
  size_t output_size(size_t entry) const {
    return output_begin_[entry + 1] - output_begin_[entry];
  }

  // Opens a state below the last open one (the root when there is none).
  void open(int label, size_t entry, bool building) {
    const size_t id = next_id_++;
    Open state{label, entry, output_size(entry), 0, kNone, successors_.size(), id};
    if (building) {
      state.common = common_[id];
      // Two arcs of empty labels lead to the root.
      const size_t before = open_.empty() ? 1 : open_.back().written;
      state.written = std::min(state.common, before + 1);
    } else {
      common_.push_back(0);
    }
    open_.push_back(state);
  }

  // One walk over the entries: measuring (every state's common output) or
  // building (every state merged, the start in start_).
  bool walk(bool building) {
    open_.clear();
    successors_.clear();
    next_id_ = 0;
    for (size_t entry = 0; entry < entries(); ++entry) {
      const int* input = inputs_.data() + input_begin_[entry];
      const size_t size = input_begin_[entry + 1] - input_begin_[entry];
      if (open_.empty()) open(0, entry, building);
      size_t shared = 0;
      while (shared + 1 < open_.size() && shared < size && open_[shared + 1].label == input[shared]) {
        ++shared;
      }
      while (open_.size() > shared + 1) close_last(building);
      if (!building) {
        for (Open& state : open_) state.common = common_length(state, entry);
      }
      for (size_t i = shared; i < size; ++i) open(input[i], entry, building);
      Open& last = open_.back();
      if (last.end != kNone || last.child_begin != successors_.size()) return false;
      last.end = entry;
    }
    if (open_.empty()) {
      start_ = fst::kNoStateId;
      return true;
    }
    while (open_.size() > 1) close_last(building);
    const Open root = open_.back();
    const StateId state = close(root, building);
    if (building) {
      // The arcs of the first two empty labels write what all entries share.
      start_ = state;
      if (root.written != 0) {
        arcs_.assign(1, chain(0, root.first, 0, root.written, state));
        start_ = states_->find_or_add(Arc::Weight::Zero(), arcs_);
      }
    }
    return true;
  }

  size_t common_length(const Open& state, size_t entry) const {
    const int* shared = output_of(state.first);
    const int* output = output_of(entry);
    const size_t size = std::min(state.common, output_size(entry));
    size_t n = 0;
    while (n < size && shared[n] == output[n]) ++n;
    return n;
  }

  // The arc reading `label` and writing the output labels [from, to) of the
  // entry into `target`: the first label on the arc, the others on a chain
  // of arcs of the empty input label, one each.
  Arc chain(int label, size_t entry, size_t from, size_t to, StateId target) {
    const int* labels = output_of(entry);
    for (size_t i = to; i > from + 1; --i) {
      link_.assign(1, Arc(0, labels[i - 1], Arc::Weight::One(), target));
      target = states_->find_or_add(Arc::Weight::Zero(), link_);
    }
    return Arc(label, to > from ? labels[from] : 0, Arc::Weight::One(), target);
  }

  StateId close(const Open& state, bool building) {
    if (!building) {
      common_[state.id] = state.common;
      successors_.resize(state.child_begin);
      return fst::kNoStateId;
    }
    arcs_.clear();
    Arc::Weight final = Arc::Weight::Zero();
    if (state.end != kNone) {
      const size_t size = output_size(state.end);
      if (size == state.written) {
        final = Arc::Weight::One();
      } else {
        link_.clear();
        const StateId end = states_->find_or_add(Arc::Weight::One(), link_);
        arcs_.push_back(chain(0, state.end, state.written, size, end));
      }
    }
    for (size_t i = state.child_begin; i < successors_.size(); ++i) {
      const Successor& next = successors_[i];
      const int written = next.common > state.written ? output_of(next.first)[state.written] : 0;
      arcs_.emplace_back(next.label, written, Arc::Weight::One(), next.state);
    }
    successors_.resize(state.child_begin);
    return states_->find_or_add(final, arcs_);
  }

  void close_last(bool building) {
    const Open state = open_.back();
    open_.pop_back();
    const StateId closed = close(state, building);
    successors_.push_back({state.label, state.first, state.common, closed});
  }

  std::vector<int> inputs_;
  std::vector<size_t> input_begin_{0};
  std::vector<int> outputs_;
  std::vector<size_t> output_begin_{0};
  // The common output's length of every state, by its number.
  std::vector<size_t> common_;
  size_t next_id_ = 0;
  std::vector<Open> open_;
  std::vector<Successor> successors_;
  MergedStates* states_ = nullptr;
  StateId start_ = fst::kNoStateId;
  std::vector<Arc> arcs_;
  std::vector<Arc> link_;
};

// The keys of an entry's input labels, and of its output labels without
// empty ones: the second text's characters and "+" (when it has one), the
// annotation, "@" and the attributes (when it has any). The keys are
// added to the tables in that order.
void plain_entry_keys(const EntryInfo& entry, TableKeys& lower, TableKeys& upper,
                      std::vector<std::string>& labels, std::vector<int>& input,
                      std::vector<int>& output) {
  plain_labels(entry.literal, labels);
  input.clear();
  for (const std::string& label : labels) input.push_back(lower.key(label));
  output.clear();
  auto write = [&output, &upper](const std::string& label) {
    const int key = upper.key(label);
    if (key != 0) output.push_back(key);
  };
  if (!entry.canonical.empty()) {
    for (const std::string& character : canonical_labels(entry.canonical)) write(character);
    write("+");
  }
  write(entry.capture.uri());
  if (!entry.capture.attributes().empty()) {
    std::ostringstream attributes;
    attributes << "@" << entry.capture.attributes();
    write(attributes.str());
  }
}

// The tree: determinisation takes the empty label for a label like any
// other; a rule reads the empty label (its group's opening), the entry's
// labels, the empty label again (the group's closing), and then nothing
// but empty labels, one arc per output label: the second text's
// characters, "+" and the empty output (its group), the annotation, "@"
// and the attributes. The union adds one empty label before all of it. So the tree
// begins with two empty labels and branches over the entries' labels, and
// where an entry's labels end its own chain of output arcs begins
// (determinisation writes each arc's output where the path is one entry's
// alone). The keys of the labels are given in the order the rules would
// give them. Optimised (optimize_determinised_bucket), it is the optimised
// union of the rules state for state.
bool build_plain_tree(const std::vector<const EntryInfo*>& bucket, afst::Builder& builder) {
  using Arc = fst::StdArc;
  if (bucket.empty()) return false;
  TableKeys lower(builder, true);
  TableKeys upper(builder, false);
  auto network = builder.newNetwork();
  const Arc::StateId start = network->AddState();
  network->SetStart(start);
  const Arc::StateId opened = network->AddState();
  network->AddArc(start, Arc(0, 0, Arc::Weight::One(), opened));
  const Arc::StateId root = network->AddState();
  network->AddArc(opened, Arc(0, 0, Arc::Weight::One(), root));
  // The tree's arcs by (state, label); the states where an entry ends.
  std::unordered_map<uint64_t, Arc::StateId> children;
  std::vector<bool> ends(3, false);
  std::vector<std::string> labels;
  std::vector<int> outputs;
  std::ostringstream attributes;
  for (const EntryInfo* entry : bucket) {
    if (!plain_labels(entry->literal, labels)) return false;
    Arc::StateId state = root;
    for (const std::string& label : labels) {
      const int key = lower.key(label);
      const uint64_t edge = (static_cast<uint64_t>(state) << 32) | static_cast<uint32_t>(key);
      const auto found = children.find(edge);
      if (found != children.end()) {
        state = found->second;
        continue;
      }
      const Arc::StateId next = network->AddState();
      network->AddArc(state, Arc(key, 0, Arc::Weight::One(), next));
      children.emplace(edge, next);
      ends.push_back(false);
      state = next;
    }
    if (ends[static_cast<size_t>(state)]) return false;
    ends[static_cast<size_t>(state)] = true;

    outputs.assign(1, 0);
    if (!entry->canonical.empty()) {
      for (const std::string& character : canonical_labels(entry->canonical)) {
        outputs.push_back(upper.key(character));
      }
      outputs.push_back(upper.key("+"));
      outputs.push_back(0);
    }
    outputs.push_back(upper.key(entry->capture.uri()));
    if (!entry->capture.attributes().empty()) {
      attributes.str(std::string());
      attributes << "@" << entry->capture.attributes();
      outputs.push_back(upper.key(attributes.str()));
    }
    for (const int output : outputs) {
      const Arc::StateId next = network->AddState();
      network->AddArc(state, Arc(0, output, Arc::Weight::One(), next));
      ends.push_back(false);
      state = next;
    }
    network->SetFinal(state, Arc::Weight::One());
  }
  builder.current_item()->network = std::move(network);
  return true;
}

}  // namespace

// The rules of the entries, united, read two empty labels, the entry's
// labels, and then one empty label per output label of the rule. The
// library's transducer minimisation gathers every output as early as it
// can be and then writes one label an arc, carrying what is left on to
// the arcs that follow (the entry's labels, then empty ones); the removal
// of the empty arcs that write nothing makes the states where an entry
// ends with nothing left final. That is the network PlainNetworkBuilder
// makes, with the keys of the labels given in the order of the entries,
// as the rules would give them.
bool build_plain_bucket(const std::vector<const EntryInfo*>& bucket, afst::Builder& builder) {
  if (bucket.empty()) return false;
  for (const EntryInfo* entry : bucket) {
    if (!is_plain_literal(entry->literal)) return false;
  }
  TableKeys lower(builder, true);
  TableKeys upper(builder, false);
  std::vector<std::string> labels;
  std::vector<int> input;
  std::vector<int> output;
  const std::vector<const EntryInfo*>* ordered = &bucket;
  std::vector<const EntryInfo*> sorted;
  if (!std::is_sorted(bucket.begin(), bucket.end(), plain_literal_less)) {
    // The keys first, in the order of the entries.
    for (const EntryInfo* entry : bucket) {
      plain_entry_keys(*entry, lower, upper, labels, input, output);
    }
    sorted = bucket;
    std::stable_sort(sorted.begin(), sorted.end(), plain_literal_less);
    ordered = &sorted;
  }
  PlainNetworkBuilder network;
  for (const EntryInfo* entry : *ordered) {
    plain_entry_keys(*entry, lower, upper, labels, input, output);
    network.add(input, output);
  }
  auto made = builder.newNetwork();
  if (!network.finish(made.get())) return false;
  builder.current_item()->network = std::move(made);
  builder.setProperties();
  return true;
}

std::string union_bucket_ptr(const std::vector<const EntryInfo*>& bucket,
                             const std::string& record_name,
                             const std::filesystem::path& folder, bool direct) {
  // A union of kUnionBlock rules and more is joined in blocks, which
  // determinisation shows; a bucket of plain entries would differ from it
  // at the start.
  if (bucket.size() < kUnionBlock) {
    afst::Builder builder;
    if (direct ? build_plain_bucket(bucket, builder) : build_plain_tree(bucket, builder)) {
      if (!direct) optimize_determinised_bucket(builder);
      return save_bucket(builder, folder);
    }
  }
  return union_bucket_base(bucket, record_name, folder);
}

namespace {

// Builds a bucket of the parallel form in the slices the one-thread form
// cuts a group of its size into, one file per slice. Determinising and
// minimising a network costs more than its size, so a bucket of tens of
// thousands of entries built whole takes longer than its slices, and the
// group's union takes the slices as it takes those of the one-thread
// form: its result is the one minimal network of the group either way.
// The files written are removed when a later slice fails.
std::vector<std::string> union_bucket_slices(const std::vector<const EntryInfo*>& bucket,
                                             const std::string& record_name,
                                             const std::filesystem::path& folder, bool direct) {
  std::vector<std::string> paths;
  const int slices = get_nrof_buckets_st(static_cast<int>(bucket.size()));
  try {
    for (const auto& slice : generate_buckets(bucket, static_cast<unsigned>(slices))) {
      if (slice.empty()) continue;
      std::string path = union_bucket_ptr(slice, record_name, folder, direct);
      if (!path.empty()) paths.push_back(std::move(path));
    }
  } catch (...) {
    for (const std::string& path : paths) remove_file(path);
    throw;
  }
  return paths;
}

}  // namespace

// --- One group ------------------------------------------------------------------

BuildLexiconContext::BuildLexiconContext(ResultStore& store_, std::string record_name_,
                                         EntryCache& cache_)
    : store(store_), record_name(std::move(record_name_)), cache(cache_) {}

BuildLexiconContext::~BuildLexiconContext() {
  for (const std::string& path : fsm_files) remove_file(path);
}

void BuildLexiconContext::add_deterministic_entry(EntryInfo& entry) {
  if (is_raw_lexicon_entry(entry.literal)) strip_raw_lexicon_entry(entry.literal);

  uint64_t same = 0;
  const auto equal = cache.entries.equal_range(entry.literal);
  for (auto it = equal.first; it != equal.second; ++it) {
    if (it->second.numbered) ++same;
  }

  uint64_t ordinal = 0;
  if (has_wildcards(entry.literal)) {
    ++regex_count;
    ordinal = static_cast<uint64_t>(regex_count);
    // Messages quote the entry as its source writes it.
    const std::string& written = entry.written.empty() ? entry.literal : entry.written;
    try {
      if (!overlaps) overlaps = std::make_unique<EntryOverlaps>(cache.entries);
      const EntryOverlaps::Matches matched = overlaps->matches(entry.literal);
      if (!matched.checked) {
        wlog::log(kBuildLog, wlog::kLevelWarning, [&](std::ostream& os) {
          os << "The overlaps of the lexicon entry `" << written << "=" << entry.capture.uri()
             << "` are not checked, so it is numbered apart from every entry it may match: "
             << matched.reason;
        });
      }
      for (const std::string* text : matched.texts) {
        const std::string& key = *text;
        if (key == entry.literal) continue;
        const auto others = cache.entries.equal_range(key);
        for (auto it = others.first; it != others.second; ++it) {
          ++same;
          const EntryInfo& other = it->second;
          if (matched.checked && other.capture.uri() == entry.capture.uri()) {
            wlog::log(kBuildLog, wlog::kLevelWarning, [&](std::ostream& os) {
              os << "Overlapping matches found in lexicons ! `" << key << "="
                 << other.capture.uri() << "` And `" << entry.literal << "="
                 << entry.capture.uri() << "`";
            });
          }
        }
      }
    } catch (const std::exception& e) {
      compiler_error_of(entry.source, "regex error on '" + written + ": " + e.what(), entry.line,
                        entry.column, std::string(), 0);
    }
  }

  uint64_t number = same + ordinal;
  if (ordinal != 0) {
    // Two patterns with one number would accept one input with two outputs.
    while (wildcard_numbers.count(number) != 0) ++number;
    wildcard_numbers.insert(number);
  }
  if (number != 0) entry.literal += "[#end" + hex(number) + "]";
  ++entry_count;
}

void BuildLexiconContext::finalize(ResultStore& store_) {
  auto builder = std::make_shared<afst::Builder>();
  // In the order the buckets were made: the keys the group's tables give
  // the labels, and so the order of a state's arcs, follow the order the
  // files are read in.
  while (!fsm_files.empty()) {
    builder->read(fsm_files.front());
    remove_file(fsm_files.front());
    fsm_files.erase(fsm_files.begin());
  }
  // The buckets were each built within the network budget; their union
  // (determinize_group) may grow by what the group's entries write, as one
  // bucket of them all could (a state and an arc a byte).
  uint64_t written = 0;
  for (const auto& [key, entry] : cache.entries) {
    written += key.size() + entry.canonical.size() + entry.capture.uri().size() + 2;
  }
  builder->allow_growth(2 * written);
  wlog::log(kBuildLog, wlog::kLevelInfo, [&](std::ostream& os) {
    os << "Total " << record_name << " " << entry_count << " entries ...";
  });
  optimize_group(*builder);
  std::ostringstream attributes;
  attributes << cache.attributes;
  try {
    ser::store_fsm(*builder->current_item()->network, store_.database->domain_db(), record_name,
                   attributes.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(e.what());
  }
}

uint64_t build_lexicon_no_exceptions(ResultStore& store, const std::string& stream,
                                     BuilderSlots& slots) {
  const std::string record = make_lexicon_table_name(stream);
  auto group = store.lexicon_cache.find(record);
  if (group == store.lexicon_cache.end() || group->second.entries.empty()) return 0;
  EntryCache& cache = group->second;
  wlog::log(kBuildLog, wlog::kLevelDebug,
            [&](std::ostream& os) { os << "-- build_lexicon:" << record; });

  BuildLexiconContext context(store, record, cache);
  for (auto& [key, entry] : cache.entries) {
    if (entry.numbered) continue;
    wlog::log(wlog::kCompilerId, wlog::kLevelDebug, [&](std::ostream& os) {
      os << "-- DBG_INFO:{\"literal\":" << key << ",\"uri\":\"" << entry.capture.uri()
         << "\",\"input_type\":\"" << record << "\"}\n";
    });
    context.add_deterministic_entry(entry);
    entry.numbered = 1;
  }

  const int count = static_cast<int>(cache.entries.size());
  const int threads = static_cast<int>(store.lexicon_threads);
  const BucketFolder bucket_files(bucket_folder(store.blackboard));
  const std::filesystem::path& folder = bucket_files.path();
  const int parallel = get_nrof_buckets(threads, count);
  std::vector<const EntryInfo*> all;
  all.reserve(cache.entries.size());
  for (const auto& entry : cache.entries) all.push_back(&entry.second);
  // A group of several buckets: plain entries first, so that a bucket of
  // plain entries alone is built directly (build_plain_bucket) and
  // patterns keep to as few buckets as they fill. A group of one bucket
  // keeps its order (the order of its labels' keys, and so of its arcs).
  const bool sliced = parallel > 1 || get_nrof_buckets_st(count) > 1;
  // A group whose entries may repeat (a pattern with "*", "+" or a range)
  // may unite into a network with cycles, which the library minimises
  // numbering its states after those of the buckets: its plain buckets are
  // then built state for state as their rules are, so that the record is
  // what it always was. Without cycles the union is minimised in an order
  // of its own, and plain buckets are built directly.
  const bool direct = std::none_of(all.begin(), all.end(), [](const EntryInfo* entry) {
    return !is_plain_literal(entry->literal) &&
           entry->literal.find_first_of("*+{") != std::string::npos;
  });
  const auto first_pattern =
      !sliced ? all.end()
              : std::stable_partition(all.begin(), all.end(), [](const EntryInfo* entry) {
                  return is_plain_literal(entry->literal);
                });
  try {
    if (parallel <= 1) {
      // Plain entries and the others are sliced apart, so that most
      // buckets are trees.
      const std::vector<const EntryInfo*> plain(all.begin(), first_pattern);
      const std::vector<const EntryInfo*> rest(first_pattern, all.end());
      const int n_plain = sliced ? plain_slices(static_cast<int>(plain.size())) : 1;
      const int n_rest = rest.empty() ? 0 : get_nrof_buckets_st(static_cast<int>(rest.size()));
      wlog::log(kBuildLog, wlog::kLevelDebug, [&](std::ostream& os) {
        os << "-- lunch bucket st" << "{ nrof_buckets:" << n_plain + n_rest << ", name:" << record
           << ", entries:" << count << "}";
      });
      for (const auto* part : {&plain, &rest}) {
        const int n = part == &plain ? n_plain : n_rest;
        for (const auto& bucket : generate_buckets(*part, static_cast<unsigned>(n))) {
          if (bucket.empty()) continue;
          BuilderSlots::Slot slot(slots);
          std::string path = union_bucket_ptr(bucket, record, folder, direct);
          if (!path.empty()) context.fsm_files.push_back(std::move(path));
        }
      }
    } else {
      const auto buckets = generate_buckets(all, static_cast<unsigned>(parallel));
      wlog::log(kBuildLog, wlog::kLevelDebug, [&](std::ostream& os) {
        os << "-- lunch bucket mt" << "{ nrof_buckets: " << parallel << ", name: " << record
           << ", entries: " << count << ", nr_of_threads: " << store.lexicon_threads
           << ", bucket_size: " << buckets.front().size() << "}";
      });
      std::vector<std::future<std::vector<std::string>>> tasks;
      try {
        for (const auto& bucket : buckets) {
          if (bucket.empty()) continue;
          tasks.push_back(std::async(std::launch::async, [bucket, record, folder, direct, &slots] {
            BuilderSlots::Slot slot(slots);
            return union_bucket_slices(bucket, record, folder, direct);
          }));
        }
      } catch (...) {
        // A task that could not start: the started ones finish and their
        // files are kept for removal before the failure leaves.
        try {
          collect_bucket_files(tasks, context);
        } catch (...) {
        }
        throw;
      }
      collect_bucket_files(tasks, context);
    }
  } catch (const afst::NetworkTooLarge&) {
    throw;
  } catch (...) {
    wlog::log(wlog::kCompilerId, wlog::kLevelError, [&](std::ostream& os) {
      os << "!!!! Internal Exception in : union_bucket_ptr" << stream;
    });
    throw;
  }

  if (context.entry_count != 0) {
    BuilderSlots::Slot slot(slots);
    context.finalize(store);
  }
  return static_cast<uint64_t>(context.entry_count);
}

namespace {

// The entry a group's refusal is reported at: the first, in the order of
// the sources, whose text is a pattern (plain words make a tree, which no
// union makes grow); the first entry when none is.
const EntryInfo* refused_entry(const EntryCache& cache) {
  const EntryInfo* first = nullptr;
  const EntryInfo* first_pattern = nullptr;
  const auto before = [](const EntryInfo* a, const EntryInfo& b) {
    return a == nullptr ||
           std::tie(b.source, b.line, b.column) < std::tie(a->source, a->line, a->column);
  };
  for (const auto& [key, entry] : cache.entries) {
    if (before(first, entry)) first = &entry;
    if (has_wildcards(entry.literal) && before(first_pattern, entry)) first_pattern = &entry;
  }
  return first_pattern != nullptr ? first_pattern : first;
}

// Reports the group's refusal by the network budget at its entry: the
// group's union grows from what its entries hold together, not from one
// of them, so the message names the group's size.
void report_refused_group(const ResultStore& store, const std::string& stream,
                          const afst::NetworkTooLarge& refusal) {
  const auto group = store.lexicon_cache.find(make_lexicon_table_name(stream));
  if (group == store.lexicon_cache.end() || group->second.entries.empty()) {
    application_error(network_too_large_message("the lexicon " + stream, refusal));
    return;
  }
  const EntryInfo& entry = *refused_entry(group->second);
  const std::string text = entry.literal.substr(0, end_of_text(entry.literal));
  compiler_error_of(entry.source,
                    network_too_large_message(
                        "the lexicon entry '" + excerpt(text) + "' together with the " +
                            std::to_string(group->second.entries.size()) +
                            " entries of its lexicon group",
                        refusal),
                    entry.line, entry.column, std::string(), 0);
}

}  // namespace

uint64_t build_lexicon(ResultStore& store, Blackboard& blackboard, const std::string& stream,
                       BuilderSlots& slots) {
  get_ctx().set_blackboard(&blackboard);
  try {
    return build_lexicon_no_exceptions(store, stream, slots);
  } catch (const afst::NetworkTooLarge& refusal) {
    // What the budget refused is a fault of the source, at the entry.
    report_refused_group(store, stream, refusal);
    return 0;
  } catch (...) {
    wlog::log(wlog::kCompilerId, wlog::kLevelError, [&](std::ostream& os) {
      os << "!!!! Internal Exception in build_lexicon: " << stream;
    });
    throw;
  }
}

// --- The group loops ------------------------------------------------------------

int build_lexicons_st(ResultStore& store, json& info, BuilderSlots& slots) {
  const std::set<std::string> rebuilt = streams_to_build(store);
  int32_t sum = 0;
  for (const std::string& stream : rebuilt) {
    if (group_is_empty(store, stream)) {
      delete_stream_records(store, stream);
      continue;
    }
    const uint64_t n = build_lexicon(store, store.blackboard, stream, slots);
    if (n != 0) info[stream] = n;
    sum += static_cast<int32_t>(n);
  }
  info[kEntriesKey] = sum;
  return 1;
}

int build_lexicons_mt(ResultStore& store, json& info, BuilderSlots& slots) {
  std::map<std::string, std::future<uint64_t>> tasks;
  std::exception_ptr failure;
  try {
    for (const std::string& stream : streams_to_build(store)) {
      delete_stream_records(store, stream);
      if (store.lexicon_cache.count(make_lexicon_table_name(stream)) == 0) continue;
      tasks.emplace(stream, std::async(std::launch::async | std::launch::deferred,
                                       [&store, stream, &slots] {
                                         return build_lexicon(store, store.blackboard, stream,
                                                              slots);
                                       }));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  int32_t sum = 0;
  for (auto& [stream, task] : tasks) {
    try {
      const uint64_t n = task.get();
      if (n != 0) info[stream] = n;
      sum += static_cast<int32_t>(n);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  info[kEntriesKey] = sum;
  return 1;
}

void build_lexicons(ResultStore& store) {
  const int threads = get_concurrency_number(store.blackboard);
  store.lexicon_threads = static_cast<uint32_t>(threads);
  BuilderSlots slots(builder_limit(threads));
  json info = json::object();
  if (store.lexicon_threads <= 2) {
    build_lexicons_st(store, info, slots);
  } else {
    build_lexicons_mt(store, info, slots);
  }
  store_lexicon_info(store, info, streams_to_build(store));
}

}  // namespace compiler
}  // namespace zel
