// What the options of an analyzer and of a document take, and their check
// where a host hands them over (the C interface's analyzer and document
// option texts).
//
// A document's options are looked up before its analyzer's (option
// view), so both sets take the same keys. A value that its option cannot
// read ("hmm": "flase", "input_type": "xml") raises zel::Exception naming
// the option and what it takes: it would otherwise be read as the
// default. A key that nothing in the library reads gets a warning on the
// runtime logger that names it (and the nearest key when it looks
// mistyped); the set is taken, since a host may pass one set to several
// readers.

#ifndef KAVERO_ANALYSIS_ANALYZER_OPTIONS_H_
#define KAVERO_ANALYSIS_ANALYZER_OPTIONS_H_

#include <vector>

#include "base/option_checks.h"
#include "base/options.h"

namespace zel {
namespace kavero {

// Every analyzer and document option and what it takes.
const std::vector<OptionRule>& analyzer_option_rules();

// Checks a set (see above); `reader` names it in the messages ("analyzer
// option", "document option"). A set that is not a JSON option set is not
// checked. No warning is given for an unknown key that `checked` (the
// analyzer's options, when a document's are checked) also has: it was
// named when that set was checked, and a host that hands the same options
// to every document hears of it once.
void check_analyzer_options(const IOptions& options, const char* reader,
                            const IOptions* checked = nullptr);

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_ANALYSIS_ANALYZER_OPTIONS_H_
