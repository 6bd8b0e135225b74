/*
 * Checks how lexicons, the lexicon summary and the token encoder are read from a compiled domain's
 * database. The fixture compiles a short domain text into a scratch file, and the tests hand the
 * opened database to a loader or a facade constructor. For damaged or unusual records, tests take
 * a stored record's bytes, change or shorten them, store them back and load again. Failures are
 * compared by message, because the text has to lead a user to the record and, for the domain
 * loaders, to the file.
 */
#include "domain/lexicon_facade.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error_message_testutil.h"
#include "base/scratch_folder_testutil.h"
#include "core-afst/serialization.h"
#include "domain/domain_facade.h"
#include "domain/encoder_facade.h"
#include "matcher/compiled_domain_testutil.h"

namespace zel {
namespace kavero {
namespace {

namespace ser = afst::serialization;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using zel::testing::message_of;
using zel::testing::ScratchFolder;

class LexiconFacadeTest : public ::testing::Test {
 protected:
  // Writes the domain (see write_compiled_domain) and opens it.
  std::shared_ptr<sqlite3> write(const std::string& text) {
    // Every call writes to the same path, so a test that calls this again goes on with the newest
    // domain text, while `domain` keeps what earlier loads put into it.
    testing::write_compiled_domain(text, path());
    return ser::open_file(path());
  }
  std::string path() const { return folder.str("d.dom"); }

  ScratchFolder folder;
  DomainFacade domain{"d"};
};

// "lemma" and "stem" both map to stem_stream. The text lists stem first on purpose: load_lexicons
// walks the names in ascending order and emplace does not replace an entry, so "lemma" wins
// whatever the order in the source. Three lexicons therefore leave two map entries.
TEST_F(LexiconFacadeTest, OneLexiconPerStreamTheFirstNameOfAStreamWins) {
  auto db = write(
      "lexicon stem\n"
      "  go:[FromStem]\n"
      "lexicon lemma\n"
      "  go:[FromLemma]\n"
      "lexicon literal\n"
      "  Paris:[City]\n"
      "  New York:[City@alias=\"NYC\"]\n");
  load_lexicons(domain, db);
  ASSERT_EQ(domain.lexicons.size(), 2u);
  const auto& literal = domain.lexicons.at(literal_stream);
  EXPECT_EQ(literal->input(), literal_stream);
  EXPECT_THAT(literal->attributes(), ElementsAre(Pair("input", "literal")));
  EXPECT_THAT(literal->up("Paris"), ElementsAre("City"));
  EXPECT_THAT(literal->up("Lyon"), IsEmpty());
  EXPECT_THAT(domain.lexicons.at(stem_stream)->up("go"), ElementsAre("FromLemma"));

  const std::string text = "New York is big";
  // The range form accepts a match that stops before a space, so the text after the entry does not
  // matter. "New York" is 8 bytes, and the space inside the entry does not end the match early.
  EXPECT_THAT(literal->up(text.data(), text.data() + text.size()),
              ElementsAre(Pair(8, "City@alias=\"NYC\"")));
}

TEST_F(LexiconFacadeTest, TheInputAttributeNamesTheStreamTheRecordNameFilesIt) {
  auto db = write(
      "lexicon literal\n"
      "  Paris:[City]\n");
  // The same lexicon filed as "head" with an input naming no stream.
  const ser::BinaryData record = ser::get_binary_data(db.get(), "entities_literal");
  // With the literal record gone, the copy stored under "entities_head" is the one lexicon left to
  // load.
  ser::delete_binary_data(db.get(), "entities_literal");
  ser::store_binary_data(db.get(), "entities_head", "input=nowhere;input=stem", record.second.data(),
                         record.second.size());
  load_lexicons(domain, db);
  ASSERT_EQ(domain.lexicons.size(), 1u);
  // The map key comes from the record name, input() from the attributes. The first "input" item
  // decides even when it names no stream: "nowhere" gives no_stream, and the later "stem" is not
  // consulted.
  EXPECT_EQ(domain.lexicons.at(head_stream)->input(), no_stream);

  struct Case {
    std::string attributes;
    text_stream_type input;
  };
  // No "input" item falls back to literal_stream, items before it are skipped, and names are
  // matched with case, so "Stem" is not "stem".
  for (const Case& c : std::vector<Case>{{"", literal_stream},
                                          {"x=1;input=normalized_lemma", normalized_stem_stream},
                                          {"input=Stem", no_stream}}) {
    core::LexiconFacade facade(domain.lexicons.at(head_stream)->transducer(), "conjecture",
                               c.attributes);
    EXPECT_EQ(facade.input(), c.input) << c.attributes;
    // The stream a lexicon is meant for does not affect its lookups: the shared transducer answers
    // alike under each attribute text.
    EXPECT_THAT(facade.up("Paris"), ElementsAre("City"));
  }
}

TEST_F(LexiconFacadeTest, ARecordThatIsNoTransducerFailsTheLoad) {
  auto db = write(
      "lexicon literal\n"
      "  Paris:[City]\n"
      "lexicon stem\n"
      "  go:[Go]\n"
      "garble entities_stem\n");
  EXPECT_THAT(message_of([&] { core::LexiconFacade facade(db, "entities_stem"); }),
              ::testing::StartsWith("Could not read data from stream. Record \"entities_stem\": "));
  // load_lexicons rethrows with the database file appended, so the facade's own message must stay
  // at the front.
  const std::string message = message_of([&] { load_lexicons(domain, db); });
  EXPECT_THAT(message,
              ::testing::StartsWith("Could not read data from stream. Record \"entities_stem\": "));
  EXPECT_THAT(message, HasSubstr(path()));
  // Constructing a facade on an absent record raises, whereas load_lexicons tests for the record
  // first and skips it.
  EXPECT_EQ(message_of([&] { core::LexiconFacade facade(db, "entities_none"); }),
            "Could not read data from stream. Record \"entities_none\": no data");
}

// The lexicon's bytes go through the checked reader: a count or an index
// that is not the record's own fails the load at once, naming the record,
// where the finite-state library's reader would allocate what the count
// says or hand the lookups a transducer that reads outside its arrays.
TEST_F(LexiconFacadeTest, ADamagedOrCutShortLexiconRecordFailsTheLoadNamingIt) {
  auto db = write(
      "lexicon literal\n"
      "  Paris:[City]\n"
      "  London:[City@country=\"GB\"]\n");
  const ser::BinaryData intact = ser::get_binary_data(db.get(), "entities_literal");
  const std::string bytes(intact.second.begin(), intact.second.end());
  // The layout (core-afst/transducer_file.h): the header's texts, then its
  // numbers; the state count is the 64-bit number 16 bytes before the end
  // of the header, and the input table's symbol count follows its name.
  const auto text_end = [&](size_t at) {
    // Copied byte by byte because a length inside the record need not be aligned for a 32-bit
    // read.
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    return at + 4 + length;
  };
  // Skips four leading bytes, two length-prefixed texts and 40 bytes of numbers. With the texts
  // "vector" and "standard" the first ends at 4+4+6=14, the second at 14+4+8=26, so the header
  // ends at 66 and the state count is at 50.
  const size_t header_end = text_end(text_end(4)) + 4 + 4 + 8 + 8 + 8 + 8;
  const size_t state_count = header_end - 16;
  const size_t symbol_count = text_end(header_end + 4) + 8;
  // Keeps the byte changes below inside the record.
  ASSERT_LT(symbol_count + 8, bytes.size());

  struct Case {
    const char* what;
    std::string data;
  };
  std::vector<Case> cases;
  const auto with = [&](size_t at, char value) {
    std::string changed = bytes;
    changed[at] = value;
    return changed;
  };
  // On a little-endian machine byte 5 of the count adds 127 times 2 to the 40th. The top byte
  // stays zero, so the count is huge but not negative.
  cases.push_back({"a huge symbol count", with(symbol_count + 5, '\x7f')});
  cases.push_back({"a huge state count", with(state_count + 6, '\x7f')});
  cases.push_back({"no states", bytes.substr(0, header_end + 4)});
  // In turn: shorter than the first four bytes, a header with nothing after it, a cut midway, and
  // one missing byte at the very end.
  for (size_t length : {size_t{3}, header_end, bytes.size() / 2, bytes.size() - 1}) {
    cases.push_back({"cut short", bytes.substr(0, length)});
  }
  // The arc count of the last state.
  cases.push_back({"a huge arc count", with(bytes.size() - 4 - 4, '\x70')});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.data.size()) + " bytes)");
    ser::store_binary_data(db.get(), "entities_literal", intact.first, c.data.data(), c.data.size());
    // A fresh domain for each case, so the emptiness check below speaks for this load alone.
    DomainFacade loaded("d");
    const std::string message = message_of([&] { load_lexicons(loaded, db); });
    EXPECT_THAT(message, ::testing::StartsWith(
                             "Could not read data from stream. Record \"entities_literal\": "));
    EXPECT_THAT(message, HasSubstr(" (lexicon of domain file \"" + path()));
    EXPECT_TRUE(loaded.lexicons.empty());
  }
  // Storing the intact bytes the same way must load again, which shows that the damage caused the
  // failures and not the storing.
  ser::store_binary_data(db.get(), "entities_literal", intact.first, bytes.data(), bytes.size());
  load_lexicons(domain, db);
  EXPECT_THAT(domain.lexicons.at(literal_stream)->up("London"), ElementsAre("City@country=\"GB\""));
}

TEST_F(LexiconFacadeTest, ADomainWithoutLexiconsHasNone) {
  load_lexicons(domain, write("concept City\n"));
  EXPECT_THAT(domain.lexicons, IsEmpty());
}

TEST_F(LexiconFacadeTest, LexiconInfoIsStoredUnderDomLexicons) {
  domain.domain_info = std::make_shared<nlohmann::json>(
      nlohmann::json::parse(R"({"dom":{"dom_filename":"d.dom"},"dom_info":null})"));
  // Without the record the loader returns before it touches domain_info, so no "lexicons" key
  // appears.
  load_lexicon_info(domain, write("concept City\n"));
  EXPECT_FALSE((*domain.domain_info)["dom"].contains("lexicons"));

  load_lexicon_info(domain, write("lexicon_info {}\n"));
  EXPECT_EQ(domain.domain_info->dump(),
            R"({"dom":{"dom_filename":"d.dom","lexicons":{}},"dom_info":null})");

  // A second load assigns over the earlier value and does not merge with it.
  load_lexicon_info(domain, write("lexicon_info {\"literal\":2}\n"));
  EXPECT_EQ((*domain.domain_info)["dom"]["lexicons"].dump(), R"({"literal":2})");

  auto truncated = write("lexicon_info {\"literal\":\n");
  const std::string message = message_of([&] { load_lexicon_info(domain, truncated); });
  EXPECT_THAT(message, ::testing::StartsWith(
                           "Invalid json lexicon info recorded (record \"lexicon_info\" of "
                           "domain file \""));
  EXPECT_THAT(message, HasSubstr(path()));
}

// Only an absent record means "no encoder": one that is there and cannot
// be read raises, naming it.
TEST_F(LexiconFacadeTest, TheTokenEncoderRecordMayBeAbsentNotUnreadable) {
  // An absent record gives a null transducer, and the constructor then returns before it builds
  // the symbols.
  EncoderFacade none(write("concept City\n"), "token_encoder");
  EXPECT_EQ(none.fst(), nullptr);
  EXPECT_EQ(none.symbols(), nullptr);
  EXPECT_THAT(message_of([&] {
                EncoderFacade garbled(write("token 7 literal=New\ngarble token_encoder\n"),
                                      "token_encoder");
              }),
              ::testing::StartsWith("Invalid transducer [token_encoder]: "));
  auto db = write("token 7 literal=New\n");
  EncoderFacade encoder(db, "token_encoder");
  ASSERT_NE(encoder.fst(), nullptr);
  EXPECT_NE(encoder.symbols(), nullptr);

  const ser::BinaryData intact = ser::get_binary_data(db.get(), "token_encoder");
  // Length 0 matters most: the record still exists, so it must raise and not pass for a domain
  // without an encoder.
  for (size_t length : {size_t{0}, intact.second.size() / 2, intact.second.size() - 1}) {
    SCOPED_TRACE(length);
    ser::store_binary_data(db.get(), "token_encoder", intact.first, intact.second.data(), length);
    EXPECT_THAT(message_of([&] { EncoderFacade cut(db, "token_encoder"); }),
                ::testing::StartsWith("Invalid transducer [token_encoder]: "));
  }
}

}  // namespace
}  // namespace kavero
}  // namespace zel
