// Sources whose size says little about what they cost to compile, for the
// tests and the benchmark of the bounds on that cost: small hostile
// patterns whose networks grow far beyond what is written, and large
// realistic domains that must compile. Each takes its size, so that a test
// can use a small shape of a kind and the benchmark the full one.

#ifndef KAVERO_COMPILER_DRIVER_GROWTH_SOURCES_TESTUTIL_H_
#define KAVERO_COMPILER_DRIVER_GROWTH_SOURCES_TESTUTIL_H_

#include <string>
#include <vector>

namespace zel {
namespace compiler {
namespace testing {

// rule:{ <"x"> <"a">? <"a">? ... (n times) <"y"> } = Xx;
std::string optional_tokens_rule(int n);
// rule:{ <"x"> <>? <>? ... (n times) <"y"> } = Xx;
std::string optional_any_tokens_rule(int n);
// rule:{ <"x"> <>{0,max} ... (count times) <"y"> } = Xx;
std::string bounded_gaps_rule(int count, int max);
// The n-th word from the end is an "a":
// rule:{ (<"a">|<"b">)* <"a"> (<"a">|<"b">) ... (n times) } = Xx;
std::string nth_from_end_rule(int n);
// The same in a lexicon entry: lexicon:{ ((a|b))+a(a|b)...(n times) } = Xx;
std::string nth_from_end_lexicon(int n);
// The same inside the text of one token: `item` "\"" for a literal, "'"
// for a stem, "c'" for a component, "h'" for a head:
// rule:{ <"(a|b)*a(a|b)...(n times)"> } = Xx;
std::string nth_from_end_token(const std::string& item, int n);
// rule:{ (<"a">? <"b">?){n} } = Xx;
std::string repeated_optional_pair_rule(int n);
// One rule a line for every period p: rule:{ <"((a){p})*b"> } = XxP;
// Each token is small alone; the deterministic union of tokens whose
// periods are coprime has the product of the periods for states.
std::string cycle_tokens_rules(const std::vector<int>& periods);
// As cycle_tokens_rules, each token holding four such items:
// <"((a){p})*b", '((c){p})*d', c'((e){p})*f', h'((g){p})*h'>.
std::string cycle_items_tokens_rules(const std::vector<int>& periods);

// `rules` rules rule:{ <"aN"> <>{0,20} <"bN"> } = CcN; for N = 0, 1, ...
std::string gap_rules(int rules);
// That many rules of one unordered group of six tokens joined by `op`
// ("%", "%%" or "%%%"): (<"aN"> % <"b"> % <"c"> % <"d"> % <"e"> % <"f">).
std::string unordered_group_rules(int rules, const std::string& op);
// That many rules of a "%%" group of six members, five of them "%%"
// groups of two: (<"aN">%%(<"b">%%<"bb">)%%(<"c">%%<"cc">)%%...%%(<"f">%%<"ff">)).
std::string nested_unordered_rules(int rules);
// That many rules of a "%%" group of members of every kind: a nested "%%"
// and "%%%" group, a repeated token, alternatives and a part of speech:
// (<"aN">%%(<"b">%%<"c">)%%(<"d">%%%<"e">)%%<"f">+%%(<"g">|<"h"><"i">)%%<Nn>).
std::string mixed_unordered_rules(int rules);
// A list variable of `items` city names (about 14 bytes each) used as the
// literal of one token in each of `uses` rules.
std::string city_list_rules(int items, int uses);
// One rule of `n` alternatives of two literal tokens each.
std::string two_word_alternatives_rule(int n);

}  // namespace testing
}  // namespace compiler
}  // namespace zel

#endif  // KAVERO_COMPILER_DRIVER_GROWTH_SOURCES_TESTUTIL_H_
