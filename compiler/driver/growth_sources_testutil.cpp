#include "compiler/driver/growth_sources_testutil.h"

#include <random>
#include <set>

namespace zel {
namespace compiler {
namespace testing {

namespace {

std::string times(const std::string& piece, int n) {
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

// Capitalised names of 8 to 12 letters, all different.
std::string city_names(int count, const char* separator) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(8, 12);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::set<std::string> used;
  std::string text;
  while (static_cast<int>(used.size()) < count) {
    std::string name(1, static_cast<char>(letter(random) - 'a' + 'A'));
    for (int n = length(random) - 1; n > 0; --n) name += static_cast<char>(letter(random));
    if (!used.insert(name).second) continue;
    if (used.size() > 1) text += separator;
    text += "<\"" + name + "\">";
  }
  return text;
}

}  // namespace

std::string optional_tokens_rule(int n) {
  return "rule:{ <\"x\">" + times(" <\"a\">?", n) + " <\"y\"> } = Xx;\n";
}

std::string optional_any_tokens_rule(int n) {
  return "rule:{ <\"x\">" + times(" <>?", n) + " <\"y\"> } = Xx;\n";
}

std::string bounded_gaps_rule(int count, int max) {
  return "rule:{ <\"x\">" + times(" <>{0," + std::to_string(max) + "}", count) +
         " <\"y\"> } = Xx;\n";
}

std::string nth_from_end_rule(int n) {
  return "rule:{ (<\"a\">|<\"b\">)* <\"a\">" + times(" (<\"a\">|<\"b\">)", n) + " } = Xx;\n";
}

std::string nth_from_end_lexicon(int n) {
  return "lexicon:{ ((a|b))+a" + times("(a|b)", n) + " } = Xx;\n";
}

std::string nth_from_end_token(const std::string& item, int n) {
  const std::string close(1, item.back());
  return "rule:{ <" + item + "(a|b)*a" + times("(a|b)", n) + close + "> } = Xx;\n";
}

std::string repeated_optional_pair_rule(int n) {
  return "rule:{ (<\"a\">? <\"b\">?){" + std::to_string(n) + "} } = Xx;\n";
}

std::string cycle_tokens_rules(const std::vector<int>& periods) {
  std::string text;
  for (int period : periods) {
    const std::string p = std::to_string(period);
    text += "rule:{ <\"((a){" + p + "})*b\"> } = Xx" + p + ";\n";
  }
  return text;
}

std::string cycle_items_tokens_rules(const std::vector<int>& periods) {
  std::string text;
  for (int period : periods) {
    const std::string p = std::to_string(period);
    text += "rule:{ <\"((a){" + p + "})*b\", '((c){" + p + "})*d', c'((e){" + p + "})*f', h'((g){" +
            p + "})*h'> } = Xx" + p + ";\n";
  }
  return text;
}

std::string gap_rules(int rules) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    const std::string n = std::to_string(i);
    text += "rule:{ <\"a" + n + "\"> <>{0,20} <\"b" + n + "\"> } = Cc" + n + ";\n";
  }
  return text;
}

std::string unordered_group_rules(int rules, const std::string& op) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    const std::string n = std::to_string(i);
    text += "rule:{ (<\"a" + n + "\">";
    for (const char* member : {"b", "c", "d", "e", "f"}) {
      text += " " + op + " <\"" + member + "\">";
    }
    text += ") } = Uu" + n + ";\n";
  }
  return text;
}

std::string nested_unordered_rules(int rules) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    const std::string n = std::to_string(i);
    text += "rule:{(<\"a" + n + "\">";
    for (const char* member : {"b", "c", "d", "e", "f"}) {
      text += "%%(<\"" + std::string(member) + "\">%%<\"" + member + member + "\">)";
    }
    text += ")}=X" + n + ";\n";
  }
  return text;
}

std::string mixed_unordered_rules(int rules) {
  std::string text;
  for (int i = 0; i < rules; ++i) {
    const std::string n = std::to_string(i);
    text += "rule:{(<\"a" + n +
            "\">%%(<\"b\">%%<\"c\">)%%(<\"d\">%%%<\"e\">)%%<\"f\">+%%(<\"g\">|<\"h\"><\"i\">)%%<Nn>)}=X" +
            n + ";\n";
  }
  return text;
}

std::string city_list_rules(int items, int uses) {
  std::string text = "define:cities = " + city_names(items, " | ") + ";\n";
  for (int i = 0; i < uses; ++i) {
    text += "rule:{ <\"in" + std::to_string(i) + "\"> (${cities}) } = Place" + std::to_string(i) +
            ";\n";
  }
  return text;
}

std::string two_word_alternatives_rule(int n) {
  std::string text = "rule:{ (";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += " | ";
    text += "<\"w" + std::to_string(i) + "\"> <\"v" + std::to_string(i) + "\">";
  }
  return text + ") } = Xx;\n";
}

}  // namespace testing
}  // namespace compiler
}  // namespace zel
