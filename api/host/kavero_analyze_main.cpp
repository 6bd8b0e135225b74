// kavero-analyze: analyses text with a language of a resource folder
// through the library's C interface and prints every analysed document as
// its result JSON, one line per document.
//
//   kavero-analyze --morvik FOLDER [--language NAME] [--root FOLDER]
//                  [--options JSON] [--domain NAME] [--internal]
//                  [--compile FOLDER [--compile-output FILE]
//                                    [--compile-options JSON]]
//                  [--split paragraphs|lines|none] [--quiet] [FILE]
//
// A host like any other: it calls only the C interface (api/kavero.h) and
// links only libkavero.so (the header-only JSON library reads its own
// --options). The text is read from FILE, or from standard input when
// FILE is "-" or missing, as a stream of documents: by default every
// paragraph (lines up to a blank line, a line of nothing but blanks, tabs
// and a carriage return) is one document, "--split lines" makes every
// non-blank line one, "--split none" the whole input. Offsets are relative
// to each document; each document is printed before the next is read, so
// memory does not grow with the input.
//
// --domain runs the named domain (or a ".dom" path) over every document
// before it is printed; a domain folder whose sources changed is compiled
// by the load with the tool's language, as --compile compiles it. --compile first compiles the rule sources (".kav")
// of a domain folder with zel_api_compile_domain into --compile-output
// (default: the folder's "domain.dom"), prints the verdict and the
// compile-result report on standard error, stops with 1 when the
// compilation failed, and otherwise runs the compiled domain (unless
// --domain names another). With {"parse_only": "true"} the sources are
// only checked: the tool prints the check's verdict and stops, with 0
// when the sources have no errors. When an incremental build of an existing
// compiled domain fails (a damaged domain file, say), it says so on
// standard error and rebuilds the domain fully. --compile-options is a
// JSON object of further compile options (such as {"unit_test": "true"},
// which runs the rules' own tests): the compilation finds its languages in
// the tool's resource and root folders unless the object names "morvik" or
// "root_path", and compiles (checks lexicon entries, runs the tests) with
// the language of --language unless it names a "language", which must be
// one the folders hold; "domains", "input_files" and "output_file" are the
// tool's to set. --internal prints the internal result JSON (every
// token and concept with its flags, and the lookup streams) instead of the
// result JSON. --language defaults to "english"; --root (the engine's root
// folder) defaults to the parent of the resource folder; --options is a
// JSON object of options (such as {"hmm": "false"}), given to the analyzer
// and, but for "language", to every document, so that document options
// such as "input_type" and "id" take effect. With "input_type": "json" the
// input is analysed JSON documents as the library reads them, one per line
// unless --split says otherwise; "input_type" "document" (a document that
// is already on the analyzer's blackboard) has no meaning for a stream of
// input and is refused. Warnings and
// errors that the library logs are shown on standard error as
// "kavero-analyze: warning: <text>" unless --quiet is given.
//
// An error of the library ends the run with one line on standard error,
// "kavero-analyze: error CODE: MESSAGE" (the error record's code and
// message), and the exit status 1; an unreadable file gives
// "kavero-analyze: cannot read ..." and 1; wrong arguments exit with 2.
// --help prints the usage on standard output and exits with 0.

#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "api/kavero.h"
#include "compiler/driver/compile_language.h"

namespace {

constexpr char kProgram[] = "kavero-analyze";
// A document's text buffer this large is freed once the library took the
// document; smaller ones are kept for the next document to reuse.
constexpr std::size_t kKeptTextRoom = 1 << 20;

constexpr char kUsage[] =
    "usage: kavero-analyze --morvik FOLDER [--language NAME] [--root FOLDER]\n"
    "                      [--options JSON] [--domain NAME] [--internal]\n"
    "                      [--compile FOLDER [--compile-output FILE]\n"
    "                                        [--compile-options JSON]]\n"
    "                      [--split paragraphs|lines|none] [--quiet] [FILE]\n"
    "\n"
    "Analyses the text of FILE (standard input for \"-\" or no FILE) with a\n"
    "language of the resource folder and prints every document's result JSON,\n"
    "one line per document.\n"
    "\n"
    "  --morvik FOLDER   the resource folder (required)\n"
    "  --language NAME   the language (default \"english\")\n"
    "  --root FOLDER     the engine's root folder (default: the resource\n"
    "                    folder's parent)\n"
    "  --options JSON    a JSON object of analyzer and document options;\n"
    "                    with {\"input_type\": \"json\"} every line is an\n"
    "                    analysed JSON document\n"
    "  --domain NAME     run the domain over every document first\n"
    "  --compile FOLDER  compile the rule sources of the domain folder first,\n"
    "                    print the verdict and the compile report on standard\n"
    "                    error, and run the compiled domain\n"
    "  --compile-output FILE  the compiled domain file (default:\n"
    "                    FOLDER/domain.dom)\n"
    "  --compile-options JSON  a JSON object of further compile options, such\n"
    "                    as {\"unit_test\": \"true\"} to run the rules' own tests;\n"
    "                    the compilation uses the language of --language\n"
    "                    unless they name one\n"
    "  --internal        print the internal result JSON instead\n"
    "  --split MODE      one document per paragraph (blank-line separated,\n"
    "                    the default), per line, or \"none\" for the whole\n"
    "                    input; offsets count from each document's start\n"
    "  --quiet           do not show the library's warnings on standard error\n"
    "  -h, --help        print this text and exit\n";

enum class Split { kParagraphs, kLines, kNone };

struct Arguments {
  std::string morvik;
  std::string root;
  std::string language = "english";
  std::string options;
  std::string domain;
  std::string compile;
  std::string compile_output;
  std::string compile_options;
  std::string file = "-";
  Split split = Split::kParagraphs;
  bool split_given = false;
  bool internal = false;
  bool quiet = false;
};

[[noreturn]] void usage_error(const std::string& problem) {
  std::cerr << kProgram << ": " << problem << "\n" << kUsage;
  std::exit(2);
}

Arguments parse_arguments(int argc, char** argv) {
  Arguments arguments;
  bool have_file = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(argument + " needs a value");
      return argv[++i];
    };
    if (argument == "--morvik") {
      arguments.morvik = value();
    } else if (argument == "--language") {
      arguments.language = value();
    } else if (argument == "--root") {
      arguments.root = value();
    } else if (argument == "--options") {
      arguments.options = value();
    } else if (argument == "--domain") {
      arguments.domain = value();
    } else if (argument == "--compile") {
      arguments.compile = value();
    } else if (argument == "--compile-output") {
      arguments.compile_output = value();
    } else if (argument == "--compile-options") {
      arguments.compile_options = value();
    } else if (argument == "--internal") {
      arguments.internal = true;
    } else if (argument == "--split") {
      arguments.split_given = true;
      const std::string name = value();
      if (name == "paragraphs") {
        arguments.split = Split::kParagraphs;
      } else if (name == "lines") {
        arguments.split = Split::kLines;
      } else if (name == "none") {
        arguments.split = Split::kNone;
      } else {
        usage_error("--split takes paragraphs, lines or none, not " + name);
      }
    } else if (argument == "--quiet") {
      arguments.quiet = true;
    } else if (argument == "-h" || argument == "--help") {
      std::cout << kUsage;
      std::cout.flush();
      std::exit(std::cout ? 0 : 1);
    } else if (argument.size() > 1 && argument[0] == '-') {
      usage_error("unknown option " + argument);
    } else if (have_file) {
      usage_error("only one file can be analysed");
    } else {
      arguments.file = argument;
      have_file = true;
    }
  }
  if (arguments.morvik.empty()) usage_error("--morvik is required");
  if (!arguments.compile_output.empty() && arguments.compile.empty()) {
    usage_error("--compile-output needs --compile");
  }
  if (!arguments.compile_options.empty() && arguments.compile.empty()) {
    usage_error("--compile-options needs --compile");
  }
  return arguments;
}

// One line, whatever the text holds.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The end of the run: a failed call's record, or another reason.
struct Failure {
  std::string line;
};

// The number of bytes of the well-formed UTF-8 character at `at` (no
// overlong form, no surrogate, nothing past U+10FFFF); 0 when the bytes
// there are none.
std::size_t utf8_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// Refuses a name that is not UTF-8 (the library takes names inside JSON
// text, which holds nothing else): the failure says what it is (`what`)
// and shows the name with every byte outside well-formed UTF-8 written as
// \xHH.
void require_utf8(const std::string& name, const std::string& what) {
  std::string shown;
  bool bad = false;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = utf8_length(name, at);
    if (length == 0) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(name[at]));
      shown += escape;
      bad = true;
      ++at;
    } else {
      shown.append(name, at, length);
      at += length;
    }
  }
  if (bad) throw Failure{what + " [" + shown + "]: its name is not UTF-8"};
}

void check(const zel_exception& error) {
  if (error.code == 0) return;
  const std::string message(error.message, strnlen(error.message, sizeof error.message));
  throw Failure{"error " + std::to_string(error.code) + ": " + one_line(message)};
}

// Shows the library's warnings and errors; its notes (level info) are
// progress reports a user does not need.
void on_message(uint16_t level, const char* text) {
  if (level == 2) return;
  std::cerr << kProgram << ": " << (level == 1 ? "error" : "warning") << ": "
            << one_line(text) << std::endl;
}

// A JSON string of the text (for the option texts the tool writes).
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The analyzer options: the user's object with "language" set.
std::string analyzer_options(const Arguments& arguments) {
  const std::string language = "\"language\":" + json_string(arguments.language);
  std::string user = arguments.options;
  const std::size_t open = user.find_first_not_of(" \t\r\n");
  const std::size_t close = user.find_last_not_of(" \t\r\n");
  if (user.empty() || open == std::string::npos) return "{" + language + "}";
  if (user[open] != '{' || user[close] != '}') {
    throw Failure{"--options is not a JSON object: " + one_line(user)};
  }
  const std::string inner = user.substr(open + 1, close - open - 1);
  if (inner.find_first_not_of(" \t\r\n") == std::string::npos) return "{" + language + "}";
  // The user's "language", if any, comes later and wins in most readers;
  // put ours last so that --language decides.
  return "{" + inner + "," + language + "}";
}

// The user's options as document options: every key but "language" (the
// analyzer's alone), or "" when there are none. Sets `json_input` when they
// ask for analysed JSON input. Called once the analyzer took the same
// options, so the text is a JSON object the library accepted (its nesting
// bounded).
std::string document_options(const Arguments& arguments, bool& json_input) {
  json_input = false;
  if (arguments.options.find_first_not_of(" \t\r\n") == std::string::npos) return "";
  nlohmann::json options = nlohmann::json::parse(arguments.options, nullptr, false);
  if (!options.is_object()) return "";
  options.erase("language");
  const auto input_type = options.find("input_type");
  if (input_type != options.end() && input_type->is_string()) {
    const std::string& type = input_type->get_ref<const std::string&>();
    if (type == "json") {
      json_input = true;
    } else if (type != "text" && !type.empty()) {
      throw Failure{"--options: input_type " + json_string(type) +
                    " cannot be read from a stream of input (use \"text\" or \"json\")"};
    }
  }
  return options.empty() ? std::string() : options.dump();
}

bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The next document of the input; false at its end.
bool next_document(std::istream& in, Split split, std::string& text, bool& done) {
  text.clear();
  if (done) return false;
  std::string line;
  switch (split) {
    case Split::kNone: {
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      done = true;
      return true;
    }
    case Split::kLines:
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (is_blank(line)) continue;
        text = line;
        return true;
      }
      return false;
    case Split::kParagraphs:
      while (std::getline(in, line)) {
        if (is_blank(line)) {
          if (text.empty()) continue;
          return true;
        }
        if (!text.empty()) text += '\n';
        text += line;
      }
      return !text.empty();
  }
  return false;
}

// Releases a handle at the end of the run.
struct Handle {
  explicit Handle(zel_object* h = nullptr) : handle(h) {}
  ~Handle() {
    if (handle != nullptr) zel_api_dec_ref(handle, nullptr);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  zel_object* handle;
};

// Whether an option value is on, as the library reads a flag.
bool is_on(const nlohmann::json& value) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_boolean()) {
    text = value.get<bool>() ? "true" : "false";
  } else if (value.is_number()) {
    text = value.dump();
  }
  return text == "true" || text == "on" || text == "yes" || text == "1" || text == "True";
}

// The engine's root folder: --root, or the resource folder's parent.
std::string root_folder(const Arguments& arguments) {
  return arguments.root.empty() ? arguments.morvik + "/.." : arguments.root;
}

// The tool's language and folders, which a compilation it asks for uses
// unless its options name others.
zel::compiler::CompileLanguage tool_language(const Arguments& arguments) {
  return {arguments.language, arguments.morvik, root_folder(arguments)};
}

// The compile options: the user's --compile-options with the folder and
// the output, the tool's folders unless the user named folders, and the
// tool's language unless the user named one.
nlohmann::json compile_options(const Arguments& arguments, const std::string& output) {
  nlohmann::json options = nlohmann::json::object();
  if (!arguments.compile_options.empty()) {
    options = nlohmann::json::parse(arguments.compile_options, nullptr, false);
    if (!options.is_object()) {
      throw Failure{"--compile-options is not a JSON object: " +
                    one_line(arguments.compile_options)};
    }
    for (const char* key : {"domains", "input_files", "output_file"}) {
      if (options.contains(key)) {
        throw Failure{std::string("--compile-options: \"") + key +
                      "\" is set by --compile and --compile-output"};
      }
    }
  }
  options["domains"] = arguments.compile;
  options["output_file"] = output;
  // The compilation checks lexicon entries against the language's tokenizer
  // and runs the rule tests in it: the language the tool analyses with, as
  // a load of a domain folder compiles it.
  zel::compiler::add_compile_language(options, tool_language(arguments));
  return options;
}

// Compiles the domain folder and returns the compiled domain file. The
// verdict and the report go to standard error; a failed compilation ends
// the run.
std::string compile_domain(const Arguments& arguments) {
  const std::string output = arguments.compile_output.empty()
                                 ? arguments.compile + "/domain.dom"
                                 : arguments.compile_output;
  require_utf8(arguments.compile, "cannot compile the domain folder");
  require_utf8(output, "cannot compile the domain file");
  const nlohmann::json options = compile_options(arguments, output);
  const auto on = [&options](const char* key) {
    const auto found = options.find(key);
    return found != options.end() && is_on(*found);
  };
  // The library builds incrementally only on an existing domain, without
  // "force"; "parse_only" builds nothing at all.
  const bool parse_only = on("parse_only");
  struct stat status;
  const bool incremental =
      stat(output.c_str(), &status) == 0 && !on("force") && !parse_only;
  const std::string plain = options.dump();
  zel_exception error = {};
  const char* report = zel_api_compile_domain(plain.c_str(), plain.size(), &error);
  if (error.code != 0 && incremental) {
    // An incremental build that breaks off leaves the earlier domain as it
    // was; a full build does not depend on it.
    const std::string message(error.message, strnlen(error.message, sizeof error.message));
    std::cerr << kProgram << ": the incremental build of " << output << " failed ("
              << one_line(message) << "); rebuilding it fully" << std::endl;
    nlohmann::json again = options;
    again["retry"] = "true";
    const std::string retry = again.dump();
    error = zel_exception{};
    report = zel_api_compile_domain(retry.c_str(), retry.size(), &error);
  }
  check(error);
  const std::string text = report == nullptr ? std::string() : std::string(report);
  // The report is compact JSON: {"return":true|false,"sink":{...}}.
  const bool succeeded = text.find("\"return\":true") != std::string::npos;
  if (parse_only) {
    std::cerr << kProgram << ": checked " << arguments.compile << " (parse_only, nothing built): "
              << (succeeded ? "no errors" : "errors found") << "\n";
  } else {
    std::cerr << kProgram << ": compiled " << arguments.compile << " into " << output << ": "
              << (succeeded ? "succeeded" : "failed") << "\n";
  }
  std::cerr << kProgram << ": compile report: " << one_line(text) << std::endl;
  if (!succeeded) {
    throw Failure{"the " + std::string(parse_only ? "check" : "compilation") + " of " +
                  arguments.compile + " failed"};
  }
  return parse_only ? std::string() : output;
}

void run(const Arguments& arguments) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (arguments.file != "-") {
    struct stat status;
    if (stat(arguments.file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      throw Failure{"cannot read " + arguments.file + ": it is a directory"};
    }
    file.open(arguments.file, std::ios::binary);
    if (!file) throw Failure{"cannot read " + arguments.file + ": " + std::strerror(errno)};
    in = &file;
  }

  std::string engine_options = "{\"morvik\":" + json_string(arguments.morvik);
  engine_options += ",\"root_path\":" + json_string(root_folder(arguments)) + "}";

  zel_exception error = {};
  Handle engine(zel_api_get_engine(engine_options.c_str(), engine_options.size(), &error));
  check(error);
  const std::string options = analyzer_options(arguments);
  Handle analyzer(zel_api_get_analyzer(engine.handle, options.c_str(), options.size(), &error));
  check(error);
  std::string domain_name = arguments.domain;
  if (!arguments.compile.empty()) {
    const std::string compiled = compile_domain(arguments);
    // A check only ("parse_only") has nothing to run: its verdict is all.
    if (compiled.empty()) return;
    if (domain_name.empty()) domain_name = compiled;
  }
  bool json_input = false;
  const std::string per_document = document_options(arguments, json_input);
  // Analysed JSON documents are one per line unless --split says otherwise.
  const Split split = json_input && !arguments.split_given ? Split::kLines : arguments.split;
  Handle domain;
  if (!domain_name.empty()) {
    require_utf8(domain_name, "cannot load the domain");
    // A domain folder whose sources changed is compiled by the load, with
    // the tool's language as --compile compiles it (the engine has the
    // tool's folders).
    const std::string load =
        nlohmann::json{{"language", tool_language(arguments).language}}.dump();
    domain.handle =
        zel_api_load_domain(engine.handle, domain_name.c_str(), load.c_str(), load.size(), &error);
    check(error);
  }

  std::string text;
  bool done = false;
  while (next_document(*in, split, text, done)) {
    Handle result(zel_api_analyze_document(
        analyzer.handle, text.data(), text.size(),
        per_document.empty() ? nullptr : per_document.c_str(), per_document.size(), &error));
    check(error);
    // The library keeps its own copy of the document: a large input's text
    // would otherwise stay here through the analysis and the printing.
    if (text.capacity() >= kKeptTextRoom) std::string().swap(text);
    if (domain.handle != nullptr) {
      zel_api_domain_process(domain.handle, result.handle, &error);
      check(error);
    }
    std::size_t length = 0;
    const char* printed =
        arguments.internal
            ? zel_api_get_internal_result_json_buffer(result.handle, &length, &error)
            : zel_api_get_result_json_buffer(result.handle, &length, &error);
    check(error);
    std::cout.write(printed, static_cast<std::streamsize>(length));
    std::cout.put('\n');
    std::cout.flush();
    if (!std::cout) throw Failure{"cannot write standard output"};
  }
  if (in->bad()) {
    throw Failure{"cannot read " + (arguments.file == "-" ? std::string("standard input")
                                                          : arguments.file)};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The analysis of a document grows the heap and frees it all at the end;
  // keeping the freed top of the heap saves giving it back to the system
  // and asking for it again for every document.
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  std::ios::sync_with_stdio(false);
  const Arguments arguments = parse_arguments(argc, argv);
  if (!arguments.quiet) {
    zel_api_add_logger(256, "warning", on_message);
    // The compiler logs under its own id.
    zel_api_add_logger(4096, "warning", on_message);
  }
  try {
    run(arguments);
    return 0;
  } catch (const Failure& failure) {
    std::cout.flush();
    std::cerr << kProgram << ": " << failure.line << "\n";
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << kProgram << ": " << one_line(e.what()) << "\n";
  }
  return 1;
}
