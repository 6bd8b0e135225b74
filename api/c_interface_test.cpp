// The C interface as a host drives it: handles, the error record, the
// return conventions and the engine, analyzer, domain and result functions,
// over the test language and the demo domain of the build tree.

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/blackboard.h"
#include "api/error_record_testutil.h"
#include "api/guarded.h"
#include "api/handle_accessors.h"
#include "api/kavero.h"
#include "api/object.h"
#include "api/result_texts.h"
#include "api/return_conventions.h"
#include "base/exception.h"
#include "base/log_capture_testutil.h"
#include "base/logging.h"
#include "base/json_exception.h"

namespace zel {
namespace api {
namespace {

// The domain test also builds its expected file name from this path, so the folder passed to the
// engine and the folder expected back stay the same.
const std::string kMorvik = std::string(KAVERO_BINARY_DIR) + "/testdata/language/morvik";

// Printing through the JSON library escapes quotes and backslashes, so the option text stays valid
// whatever the build path contains.
std::string engine_options() {
  return nlohmann::json{{"root_path", std::string(KAVERO_BINARY_DIR) + "/testdata/language"},
                        {"morvik", kMorvik}}
      .dump();
}

// A fresh, zeroed record.
using Record = ::zel::testing::ErrorRecord;

// Handles released at the end of a test, in the order made.
class Host : public ::testing::Test {
 protected:
  // Handles go in the order made, so an engine is released before the analyzers and results that
  // came from it. That works because those hold references of their own, as
  // HandlesOutliveWhatMadeThem checks. A null record is accepted here.
  ~Host() override {
    for (zel_object* h : handles_) zel_api_dec_ref(h, nullptr);
  }
  // A null handle passes through unrecorded, so calls that may fail can be wrapped directly. Keep
  // a handle once per reference owned: a second entry would release it twice.
  zel_object* keep(zel_object* h) {
    if (h != nullptr) handles_.push_back(h);
    return h;
  }
  // Made on first use and shared by the rest of the test, since gtest builds a new fixture for
  // each one. After a failed creation the member is still null, so the next call tries again.
  zel_object* engine() {
    if (engine_ == nullptr) {
      Record e;
      const std::string options = engine_options();
      engine_ = keep(zel_api_get_engine(options.c_str(), options.size(), &e));
      EXPECT_EQ(e.code, 0) << e.text();
    }
    return engine_;
  }
  // The options go in as a terminated text with length 0, and the language in them is still read,
  // so this length does not limit the text.
  zel_object* analyzer(const char* options = R"({"language":"english"})") {
    Record e;
    zel_object* a = keep(zel_api_get_analyzer(engine(), options, 0, &e));
    EXPECT_EQ(e.code, 0) << e.text();
    return a;
  }
  zel_object* analyse(zel_object* a, const std::string& text, const char* options = nullptr) {
    Record e;
    zel_object* r = keep(zel_api_analyze_document(a, text.data(), text.size(), options, 0, &e));
    EXPECT_EQ(e.code, 0) << e.text();
    return r;
  }
  // Copies the handed-out bytes, so two printings can be compared as values. The "(null)" text
  // stands in for a null pointer, from which a std::string must not be built, and makes the
  // caller's comparison fail visibly.
  static std::string json(zel_object* result) {
    Record e;
    size_t length = 0;
    const char* text = zel_api_get_result_json_buffer(result, &length, &e);
    EXPECT_EQ(e.code, 0) << e.text();
    return text == nullptr ? std::string("(null)") : std::string(text, length);
  }

 private:
  std::vector<zel_object*> handles_;
  zel_object* engine_ = nullptr;
};

TEST(ErrorRecord, OneCodePerExceptionClass) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because none of the lambdas in the table captures
    // anything.
    void (*raise)();
    int32_t code;
    const char* message;
  } const cases[] = {
      {"JSON", [] { throw JSONThrowException(R"({"a":1})"); }, 5, R"({"a":1})"},
      {"library", [] { throw Exception(std::ostringstream("lib")); }, 1, "lib"},
      {"runtime", [] { throw std::runtime_error("rt"); }, 3, "rt"},
      {"range (a runtime error)", [] { throw std::range_error("range"); }, 3, "range"},
      {"logic", [] { throw std::logic_error("lg"); }, 4, "lg"},
      {"out of range (a logic error)", [] { throw std::out_of_range("oor"); }, 4, "oor"},
      {"other standard", [] { throw std::bad_alloc(); }, 2, "std::bad_alloc"},
      {"no standard class", [] { throw 42; }, 2, kUnknownFailure},
  };
  // The range_error and out_of_range rows check that a derived class gets the code of its base, 3
  // and 4, instead of falling to the general code 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record e;
    // -1 is the fallback guarded returns after a failure. The 7 gives the lambda an int result and
    // would come back if nothing had been thrown.
    EXPECT_EQ(guarded(&e, -1, [&] { c.raise(); return 7; }), -1);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text(), c.message);
  }
  // The success path: the callable's own value is returned and the zeroed record stays as it was.
  Record untouched;
  EXPECT_EQ(guarded(&untouched, -1, [] { return 7; }), 7);
  EXPECT_EQ(untouched.code, 0);
  EXPECT_EQ(untouched.text(), "");
}

// At most 1023 bytes are kept, which leaves one for the terminator. With 1022 letters, a two-byte
// character would end at byte 1024, so it is dropped and 1022 remain; with 1021 letters it ends at
// 1023 and stays, while the "b" after it goes.
TEST(ErrorRecord, LongMessagesAreCutAtACharacterAndTerminated) {
  struct Case {
    std::string text;
    std::string kept;
  } const cases[] = {
      {std::string(2000, 'a'), std::string(1023, 'a')},
      {std::string(1023, 'a'), std::string(1023, 'a')},
      {std::string(1024, 'a'), std::string(1023, 'a')},
      // A two-byte character across the cut goes whole.
      {std::string(1022, 'a') + "\xC3\xA9" + "b", std::string(1022, 'a')},
      {std::string(1021, 'a') + "\xC3\xA9" + "b", std::string(1021, 'a') + "\xC3\xA9"},
      // A four-byte character that would end past the field.
      {std::string(1020, 'a') + "\xF0\x9F\x98\x80", std::string(1020, 'a')},
  };
  for (const Case& c : cases) {
    Record e;
    // The field is filled with 'x' so that the zero bytes found below must have been written by
    // fill_error and are not left from the zeroed record.
    std::memset(e.message, 'x', sizeof e.message);
    fill_error(&e, 1, c.text.data(), c.text.size());
    EXPECT_EQ(e.text(), c.kept) << c.text.size();
    // Two places are checked because they differ for a short cut: with 1020 bytes kept, the text
    // ends well before the last byte of the field.
    EXPECT_EQ(e.message[sizeof e.message - 1], '\0');
    EXPECT_EQ(e.message[c.kept.size()], '\0');
  }
  fill_error(nullptr, 1, "ignored", 7);  // a null record is not written
}

TEST(ErrorRecord, NothingLeavesAnExportedFunctionAsAnException) {
  // The hook makes the entry guard itself throw something that is no standard exception, which
  // gives code 2 and the fixed text.
  guarded_entry_hook = [] { throw 42; };
  Record e;
  // Null options are accepted elsewhere (see EngineFunctions), so the failure here comes from the
  // hook.
  zel_object* engine = zel_api_get_engine(nullptr, 0, &e);
  // The hook is global state: it is cleared before the checks, or later calls into the interface
  // would throw as well.
  guarded_entry_hook = nullptr;
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.text(), kUnknownFailure);
}

// The size counts the text without its terminator. Sizes 0 and 9 are below 10, so both calls
// return 0, store 10 and copy nothing; the third call comes with 10 and copies. It writes 11
// bytes, so a host must allocate the reported size plus one.
TEST(ReturnConventions, CopyAfterProbe) {
  const std::string text = "0123456789";
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  size_t size = 0;
  EXPECT_EQ(copy_after_probe(text, buffer, &size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(buffer[0], 'x');
  size = 9;
  EXPECT_EQ(copy_after_probe(text, buffer, &size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(copy_after_probe(text, buffer, &size), 1);
  EXPECT_EQ(size, 10u);
  // Eleven bytes are compared so that the terminator is checked along with the ten digits.
  EXPECT_EQ(std::string(buffer, 11), text + '\0');
}

// The size must exceed the bytes to write. A size of 12 equals them, so the call returns 0 and
// asks for 13; with 13 it copies, returns 1 and stores 11, the text length without terminator. A
// null size pointer gives 0.
TEST(ReturnConventions, CopyAfterIntProbe) {
  // Twelve bytes to write: the text and its terminator.
  const std::string text = "01234567890";
  char buffer[16];
  int size = 12;
  EXPECT_EQ(copy_after_int_probe(text, 12, buffer, &size), 0);
  EXPECT_EQ(size, 13);
  EXPECT_EQ(copy_after_int_probe(text, 12, buffer, &size), 1);
  EXPECT_EQ(size, 11);
  EXPECT_STREQ(buffer, text.c_str());
  EXPECT_EQ(copy_after_int_probe(text, 12, buffer, nullptr), 0);
}

// The return value is the full text length, whatever fits: "abcdefgh" into 4 bytes gives 8. A
// result above the buffer size therefore means the text was cut, and one equal to it means the
// text fits but has no terminator.
TEST(ReturnConventions, CopyCut) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(copy_cut("abcde", buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 6), "abcdex");  // not terminated
  EXPECT_EQ(copy_cut("abc", buffer, 5), 3u);
  // The buffer still held "abcde" from the first call, so the two zero bytes show that the room
  // after a shorter text is filled.
  EXPECT_EQ(std::string(buffer, 5), std::string("abc\0\0", 5));
  EXPECT_EQ(copy_cut("abcdefgh", buffer, 4), 8u);
  EXPECT_EQ(copy_cut("abc", nullptr, 0), 3u);
}

// An object that tells when it is deleted.
struct Watched : Object {
  // The flag belongs to the test, not to the object, because it is read after the object is gone;
  // it must outlive the last release.
  explicit Watched(bool* deleted) : Object(HandleKind::kFilter), deleted(deleted) {}
  ~Watched() override { *deleted = true; }
  bool* deleted;
};

// A new object carries one reference, and construct hands back the same handle without adding to
// it. The add call returns the count before it (1, now 2), the release call the count left (1,
// then 0), and the object is deleted at 0.
TEST(Handles, ReferenceCounts) {
  bool deleted = false;
  zel_object* h = (new Watched(&deleted))->handle();
  EXPECT_EQ(zel_api_construct(h, nullptr), h);
  EXPECT_EQ(zel_api_add_ref(h, nullptr), 1u);
  EXPECT_EQ(zel_api_dec_ref(h, nullptr), 1u);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(zel_api_dec_ref(h, nullptr), 0u);
  EXPECT_TRUE(deleted);
}

TEST_F(Host, HandlesOutliveWhatMadeThem) {
  Record e;
  const std::string options = engine_options();
  // These handles are not passed to keep, because the test gives up each reference itself, and the
  // fixture would release them a second time.
  zel_object* engine = zel_api_get_engine(options.c_str(), 0, &e);
  zel_object* a = zel_api_get_analyzer(engine, R"({"language":"english"})", 0, &e);
  ASSERT_EQ(e.code, 0) << e.text();
  zel_api_dec_ref(engine, &e);  // the analyzer keeps the engine
  zel_object* result = zel_api_analyze_document(a, "The dog runs.", 13, nullptr, 0, &e);
  ASSERT_NE(result, nullptr) << e.text();
  zel_api_dec_ref(a, &e);  // the result keeps the analyzer
  EXPECT_NE(json(result).find("\"dog\""), std::string::npos);
  zel_api_dec_ref(result, &e);
  EXPECT_EQ(e.code, 0);
}

TEST_F(Host, EngineFunctions) {
  Record e;
  // With a null text the length is not used, so 12345 does no harm and an engine with default
  // options is made.
  zel_object* defaults = keep(zel_api_get_engine(nullptr, 12345, &e));
  EXPECT_NE(defaults, nullptr) << e.text();
  size_t length = 0;
  const char* info = zel_api_engine_info(engine(), &length, &e);
  ASSERT_NE(info, nullptr) << e.text();
  EXPECT_EQ(std::strlen(info), length);
  // Both sides are char pointers, so this compares addresses: the call hands out the shared buffer
  // itself, not a copy that the host would have to free.
  EXPECT_EQ(info, engine_info_data.c_str());
  EXPECT_TRUE(nlohmann::json::parse(info).is_object());
  const char* languages = zel_api_engine_languages(engine(), &length, &e);
  ASSERT_NE(languages, nullptr);
  EXPECT_NE(std::string(languages).find("english"), std::string::npos);
  EXPECT_STREQ(zel_api_language_longname("en", &e), "english");
  // A null name is reported with code 4, the code of logic errors, unlike the code 1 that null
  // handles give.
  EXPECT_EQ(zel_api_language_longname(nullptr, &e), nullptr);
  EXPECT_EQ(e.code, 4);

  // The root path, cut to a buffer of given length.
  Record p;
  char buffer[4096];
  const size_t full = zel_api_engine_property(engine(), "root_path", 9, buffer, sizeof buffer, &p);
  EXPECT_EQ(p.code, 0) << p.text();
  EXPECT_EQ(std::strlen(buffer), full);
  // Three bytes are too few for the path, yet the full length comes back. The buffer may now lack
  // a terminator, so it is not read as a C string.
  EXPECT_EQ(zel_api_engine_property(engine(), "root_path", 9, buffer, 3, &p), full);
  Record null_name;
  EXPECT_EQ(zel_api_engine_property(engine(), nullptr, 3, buffer, 3, &null_name), 0u);
  EXPECT_EQ(null_name.code, 4);
}

TEST_F(Host, OptionTextsThatAreNotJsonFail) {
  Record e;
  // The message must quote the faulty text, so that a host can see which options were refused. The
  // code is 1, the library's own, and not the 5 of a JSON exception.
  EXPECT_EQ(zel_api_get_engine("{root_path:", 0, &e), nullptr);
  EXPECT_EQ(e.code, 1);
  EXPECT_NE(e.text().find("{root_path:"), std::string::npos) << e.text();
  Record a;
  EXPECT_EQ(zel_api_get_analyzer(engine(), "language=english", 0, &a), nullptr);
  EXPECT_EQ(a.code, 1);
  Record d;
  zel_object* an = analyzer();
  EXPECT_EQ(zel_api_analyze_document(an, "x", 1, "{", 0, &d), nullptr);
  EXPECT_EQ(d.code, 1);
  // Null and empty option texts are empty sets.
  Record ok;
  // The length of 99 does not match the empty text; the call must find the text empty instead of
  // reading that far.
  EXPECT_NE(keep(zel_api_analyze_document(an, "x", 1, "", 99, &ok)), nullptr) << ok.text();
}

// Analyzer and document options are read whole or named: a value the
// option cannot read is an error record naming the option and what it
// takes; a key nothing reads is a logged warning, and the set is taken.
TEST_F(Host, OptionValuesAreReadOrRefused) {
  struct Case {
    const char* options;
    const char* error;    // the error record's text; null: none
    const char* warning;  // the warning logged; null: none
  };
  // The last row shows accepted forms: a JSON false works as well as a text, and an empty
  // input_type is taken without a warning.
  const Case cases[] = {
      {R"({"language":"english","hmm":"ture"})",
       "Option \"hmm\" takes true or false, not \"ture\".", nullptr},
      {R"({"language":"english","input_type":"xml"})",
       "Option \"input_type\" takes \"text\", \"document\" or \"json\", not \"xml\".", nullptr},
      {R"({"language":"english","hmmm":"false"})", nullptr,
       "Option \"hmmm\" is no analyzer option: nothing reads it; did you mean \"hmm\"?"},
      {R"({"language":"english","hmm":false,"dbg":"rule_info","input_type":""})", nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // A new capture for each row keeps a warning of one row from satisfying the check of the next.
    // It has to exist before the call that logs.
    zel::testing::LogCapture log;
    Record e;
    zel_object* a = keep(zel_api_get_analyzer(engine(), c.options, 0, &e));
    EXPECT_EQ(a == nullptr, c.error != nullptr);
    if (c.error != nullptr) {
      EXPECT_EQ(e.code, 1);
      EXPECT_EQ(e.text(), c.error);
    }
    // For a row without a warning the general phrase is searched and must be absent, so a warning
    // about any key fails the row.
    EXPECT_EQ(log.contains(zel::wlog::kRuntimeId,
                           c.warning != nullptr ? c.warning : "is no analyzer option"),
              c.warning != nullptr);
  }
  zel_object* an = analyzer();
  Record d;
  EXPECT_EQ(zel_api_analyze_document(an, "x", 1, R"({"unicode_offset":"maybe"})", 0, &d),
            nullptr);
  EXPECT_EQ(d.code, 1);
  EXPECT_EQ(d.text(), "Option \"unicode_offset\" takes true or false, not \"maybe\".");
  zel::testing::LogCapture log;
  Record ok;
  EXPECT_NE(keep(zel_api_analyze_document(an, "x", 1, R"({"idd":"7"})", 0, &ok)), nullptr);
  EXPECT_TRUE(log.contains(zel::wlog::kRuntimeId,
                           "Option \"idd\" is no document option: nothing reads it; did you "
                           "mean \"id\"?"));
}

TEST_F(Host, NullHandlesAndUnknownLanguages) {
  Record e;
  EXPECT_EQ(zel_api_get_analyzer(nullptr, R"({"language":"english"})", 0, &e), nullptr);
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.text(), "Engine has not been initialized.");
  Record d;
  EXPECT_EQ(zel_api_analyze_document(nullptr, "x", 1, nullptr, 0, &d), nullptr);
  EXPECT_EQ(d.code, 1);
  EXPECT_EQ(d.text(), "Analyzer has not been initialized.");
  Record u;
  // For an unknown language just a nonzero code and some text are required; the wording is left
  // open.
  EXPECT_EQ(zel_api_get_analyzer(engine(), R"({"language":"klingon"})", 0, &u), nullptr);
  EXPECT_NE(u.code, 0);
  EXPECT_NE(u.text(), "");
  Record p;
  zel_object* result = analyse(analyzer(), "x");
  EXPECT_EQ(zel_api_domain_process(nullptr, result, &p), nullptr);
  EXPECT_EQ(p.code, 1);
}

// Every call that takes an engine, domain or result handle answers a null
// one with an error record (code 1) instead of following it.
TEST_F(Host, NullHandlesGiveAnErrorRecord) {
  struct Case {
    const char* call;
    // A std::function is needed here because several of the calls capture the length and the
    // buffer, which a function pointer cannot do.
    std::function<bool(zel_exception*)> run;  // true when the call answered "nothing"
    const char* text;
  };
  size_t length = 0;
  char buffer[8];
  // The answer for "nothing" follows the return type: null for pointers, 0 for sizes and copy
  // results, false for the release. The byte offset uses 0xFFFFFFFF, because 0 is itself a valid
  // offset.
  const std::vector<Case> cases = {
      {"load_domain",
       [](zel_exception* e) {
         return zel_api_load_domain(nullptr, "demo", nullptr, 0, e) == nullptr;
       },
       "Engine has not been initialized."},
      {"engine_info",
       [&](zel_exception* e) { return zel_api_engine_info(nullptr, &length, e) == nullptr; },
       "Engine has not been initialized."},
      {"engine_languages",
       [&](zel_exception* e) { return zel_api_engine_languages(nullptr, &length, e) == nullptr; },
       "Engine has not been initialized."},
      {"engine_property",
       [&](zel_exception* e) {
         return zel_api_engine_property(nullptr, "x", 1, buffer, 8, e) == 0;
       },
       "Engine has not been initialized."},
      {"release_domain",
       [](zel_exception* e) { return !zel_api_engine_release_domain(nullptr, "x", 1, e); },
       "Engine has not been initialized."},
      {"domain_filename",
       [&](zel_exception* e) { return zel_api_domain_filename(nullptr, buffer, &length, e) == 0; },
       "Domain has not been initialized."},
      {"result_json",
       [&](zel_exception* e) {
         return zel_api_get_result_json_buffer(nullptr, &length, e) == nullptr;
       },
       "Result has not been initialized."},
      {"result_id",
       [&](zel_exception* e) {
         return zel_api_get_result_id_buffer(nullptr, &length, e) == nullptr;
       },
       "Result has not been initialized."},
      {"result_language",
       [&](zel_exception* e) {
         return zel_api_get_result_language_buffer(nullptr, &length, e) == nullptr;
       },
       "Result has not been initialized."},
      {"byte_offset",
       [](zel_exception* e) { return zel_api_get_byte_offset(nullptr, 0, e) == 0xFFFFFFFFu; },
       "Result has not been initialized."},
  };
  for (const Case& c : cases) {
    Record e;
    EXPECT_TRUE(c.run(&e)) << c.call;
    EXPECT_EQ(e.code, 1) << c.call;
    EXPECT_EQ(e.text(), c.text) << c.call;
  }
  Record p;
  EXPECT_EQ(zel_api_domain_process(nullptr, nullptr, &p), nullptr);
  EXPECT_EQ(p.code, 1);
}

TEST_F(Host, AnalysisResults) {
  zel_object* a = analyzer();
  Record e;
  size_t size = 0;
  // The probe: a null buffer with size 0 returns 0 and stores the length without terminator, hence
  // the extra byte in the vector below.
  EXPECT_EQ(zel_api_analyze_filename(a, nullptr, &size, &e), 0);
  std::vector<char> name(size + 1);
  EXPECT_EQ(zel_api_analyze_filename(a, name.data(), &size, &e), 1);
  EXPECT_NE(std::string(name.data()).find("english.language"), std::string::npos);

  zel_object* result = analyse(a, "The dog runs.", R"({"id":"doc-1"})");
  size_t length = 0;
  EXPECT_STREQ(zel_api_get_result_id_buffer(result, &length, &e), "doc-1");
  EXPECT_EQ(length, 5u);
  EXPECT_STREQ(zel_api_get_result_language_buffer(result, &length, &e), "english");
  EXPECT_NE(zel_api_get_result_annotations(result, &e), nullptr);
  EXPECT_EQ(json(result), json(result));
  // Searching backwards from position 0 is a test for a prefix. The sentence entry reads kind 1,
  // begin 0, end 13, the 13 bytes of "The dog runs.".
  EXPECT_EQ(json(result).rfind(R"({"id":"doc-1","language":"english","sentences":[ [1,0,13,)", 0),
            0u);
  EXPECT_STREQ(zel_api_get_result_json_metadata_buffer(result, &length, &e), "{}");
  const char* internal = zel_api_get_internal_result_json_buffer(result, &length, &e);
  ASSERT_NE(internal, nullptr);
  // An address comparison again: the internal text lives in debug_buffer, so a later internal
  // printing replaces what the pointer shows.
  EXPECT_EQ(internal, debug_buffer.c_str());
  EXPECT_NE(std::string(internal).find("\"Sentence\""), std::string::npos);
  EXPECT_EQ(e.code, 0) << e.text();

  // Without a profiler the profile is empty; the internal text stays the
  // host's.
  const std::string internal_text = internal;
  // Set to a value that is wrong for an empty text, so that the 0 below must have been written by
  // the call.
  length = 7;
  const char* profile = zel_api_get_profiling_json_buffer(result, &length, &e);
  ASSERT_NE(profile, nullptr);
  EXPECT_STREQ(profile, "");
  EXPECT_EQ(length, 0u);
  // The first check shows that the buffer has not moved, the second that its contents are
  // unchanged; a profile written into the same buffer would fail the second.
  EXPECT_EQ(internal, debug_buffer.c_str());
  EXPECT_EQ(internal, internal_text);

  // Code points: "é" is one, two bytes.
  zel_object* unicode = analyse(a, "\xC3\xA9t\xC3\xA9 dog", R"({"unicode_offset":true})");
  // Code point 4 is the "d". Before it come é, t, é and a space, which take 2 + 1 + 2 + 1 bytes,
  // so its byte offset is 6. The first token ends at code point 3 in the JSON, though it is five
  // bytes long.
  EXPECT_EQ(zel_api_get_byte_offset(unicode, 4, &e), 6u);
  EXPECT_NE(json(unicode).find("[3,0,3,"), std::string::npos) << json(unicode);
}

TEST_F(Host, ResultJsonReadBackPrintsTheSameText) {
  zel_object* a = analyzer();
  // The id is given in both runs because it is printed at the head of the JSON and so takes part
  // in the comparison.
  const std::string first = json(analyse(a, "The dog runs. Alice visited London.", R"({"id":"7"})"));
  zel_object* again = analyse(a, first, R"({"input_type":"json","id":"7"})");
  EXPECT_EQ(json(again), first);
  // A document read from JSON has no offset table.
  Record e;
  EXPECT_EQ(zel_api_get_byte_offset(again, 0, &e), 0xFFFFFFFFu);
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(e.text(), "unkown unicode offset mapping");
}

TEST_F(Host, ConceptsAndReadings) {
  zel_object* result = analyse(analyzer(R"({"language":"english","hmm":"false"})"),
                               "The dog runs fast.");
  Record e;
  // A concept over "dog runs"; the end is the end of "runs".
  void* added = zel_api_add_concept(result, 4, 12, "Animal", false, &e);
  ASSERT_NE(added, nullptr) << e.text();
  // The lookup returns the very object that was added. The name must match in case, so "animal"
  // finds nothing.
  EXPECT_EQ(zel_api_get_concept(result, 4, 12, "Animal", false, &e), added);
  EXPECT_EQ(zel_api_get_concept(result, 4, 12, "animal", false, &e), nullptr);
  EXPECT_NE(json(result).find(R"([2,4,12,"Animal",{}])"), std::string::npos) << json(result);
  // Up to the end of the sentence: the last token is covered.
  EXPECT_NE(zel_api_add_concept(result, 13, 18, "Tail", false, &e), nullptr);
  EXPECT_NE(json(result).find(R"([2,13,18,"Tail",{}])"), std::string::npos) << json(result);
  // A begin that is no token's.
  EXPECT_EQ(zel_api_add_concept(result, 5, 12, "Animal2", false, &e), nullptr);
  EXPECT_EQ(e.code, 0) << e.text();

  const std::string before = json(result);
  // The range covers the whole text, so the unchanged JSON comes from the tag matching no reading.
  zel_api_remove_pos(result, 0, 18, "No-Such-Pos", false, &e);
  EXPECT_EQ(json(result), before);
  // The tag must be present first, or its absence after the removal would prove nothing.
  ASSERT_NE(before.find("\"Nn-Pl\""), std::string::npos) << before;
  zel_api_remove_pos(result, 4, 12, "Nn-Pl", false, &e);
  EXPECT_EQ(json(result).find("\"Nn-Pl\""), std::string::npos);
  EXPECT_EQ(e.code, 0) << e.text();
}

TEST_F(Host, DemoDomain) {
  Record e;
  zel_object* domain = keep(zel_api_load_domain(engine(), "demo", nullptr, 0, &e));
  ASSERT_NE(domain, nullptr) << e.text();
  size_t size = 0;
  EXPECT_EQ(zel_api_domain_filename(domain, nullptr, &size, &e), 0);
  std::vector<char> name(size + 1);
  EXPECT_EQ(zel_api_domain_filename(domain, name.data(), &size, &e), 1);
  EXPECT_EQ(std::string(name.data()), kMorvik + "/demo.dom");
  zel_object* result = analyse(analyzer(), "Alice visited London.");
  // The domain adds its concepts to the result in place and returns the same handle. The fixture
  // already holds it, so it is not kept again.
  EXPECT_EQ(zel_api_domain_process(domain, result, &e), result);
  EXPECT_EQ(e.code, 0) << e.text();
  const std::string printed = json(result);
  // "Alice" is 0 to 5 and "London" 14 to 20. The Person pattern stops before the attributes, while
  // City must have none.
  EXPECT_NE(printed.find(R"([2,0,5,"Person",)"), std::string::npos) << printed;
  EXPECT_NE(printed.find(R"([2,14,20,"City",{}])"), std::string::npos) << printed;

  Record missing;
  EXPECT_EQ(zel_api_load_domain(engine(), "no-such-domain", nullptr, 0, &missing), nullptr);
  EXPECT_NE(missing.code, 0);
}

// The printed texts of a result, and the thread's texts, hold what they
// hand out and not what a large document once took: the metadata of any
// document are a few bytes, and a thread's internal text shrinks with the
// next, smaller document.
TEST_F(Host, PrintedTextsKeepNoRoomBeyondWhatTheyHold) {
  std::string large;
  while (large.size() < 200000) large += "The dog runs to Alice in London. ";
  zel_object* a = analyzer();
  zel_object* result = analyse(a, large);
  Record e;
  size_t length = 0;
  EXPECT_STREQ(zel_api_get_result_json_metadata_buffer(result, &length, &e), "{}");
  // The bound is far above the two bytes of "{}" and far below the 200000 of the document, so room
  // sized by the document would show.
  EXPECT_LT(get_blackboard(result)->metadata_json.capacity(), 1024u);

  ASSERT_NE(zel_api_get_result_json_buffer(result, &length, &e), nullptr) << e.text();
  // This refers into the result's blackboard and stays usable because the fixture holds the result
  // until the test ends.
  const PrintedText& printed = get_blackboard(result)->result_json;
  EXPECT_EQ(printed.capacity(), printed.size());

  ASSERT_NE(zel_api_get_internal_result_json_buffer(result, &length, &e), nullptr) << e.text();
  // Shows that the buffer really was large, so that the small capacity checked after the next
  // document means room was given back.
  EXPECT_GT(debug_buffer.size(), large.size());
  ASSERT_NE(zel_api_get_internal_result_json_buffer(analyse(a, "The dog runs."), &length, &e),
            nullptr);
  EXPECT_LT(debug_buffer.capacity(), size_t{1} << 16);

  EXPECT_EQ(e.code, 0) << e.text();
}

// The accessors that plugins call have no error record: a handle of
// another kind, like a null one, gives null.
TEST_F(Host, PluginAccessorsGiveNullForHandlesOfAnotherKind) {
  Record e;
  zel_object* domain = keep(zel_api_load_domain(engine(), "demo", nullptr, 0, &e));
  zel_object* result = analyse(analyzer(), "The dog runs.");
  ASSERT_NE(domain, nullptr) << e.text();
  // The matching kinds are checked first, so the nulls below cannot come from accessors that give
  // null for everything.
  EXPECT_NE(get_engine(engine()), nullptr);
  EXPECT_NE(get_domain(domain), nullptr);
  EXPECT_NE(get_blackboard(result), nullptr);
  for (zel_object* other : {domain, result}) EXPECT_EQ(get_engine(other), nullptr);
  for (zel_object* other : {engine(), result}) EXPECT_EQ(get_domain(other), nullptr);
  for (zel_object* other : {engine(), domain}) EXPECT_EQ(get_blackboard(other), nullptr);
  EXPECT_EQ(get_engine(nullptr), nullptr);
}

}  // namespace
}  // namespace api
}  // namespace zel
