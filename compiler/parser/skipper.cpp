#include "compiler/parser/grammar_types.h"

namespace zel {
namespace compiler {

namespace grammar_util {
const phoenix::function<RangeTextImpl> range_text;
const phoenix::function<RangeLineImpl> range_line;
}  // namespace grammar_util

Skipper::Skipper() : Skipper::base_type(start_, "skipper") {
  block_comment_ = "/*" >> *(qi::char_ - "*/") >> "*/";
  // The end of the text also ends a line comment, so a source whose last
  // line is a comment needs no final line end.
  line_comment_ = "//" >> *(qi::char_ - qi::eol) >> (qi::eol | qi::eoi);
  // White space is classified as ASCII only: the standard classification
  // is undefined for the bytes of UTF-8 text above 127.
  start_ = qi::char_(" \t\n\v\f\r") | block_comment_ | line_comment_;
}

Skipper::~Skipper() = default;

}  // namespace compiler
}  // namespace zel
