/* A host program written in C that misuses every function of the C
 * interface that takes a handle, a buffer or an option text, and checks
 * that each answers with its error record and its failure value instead of
 * crashing: null handles, handles of every wrong kind, a released handle,
 * null buffers with a non-zero size, null texts with a non-zero length,
 * option texts that are JSON but no object, and option texts nested past
 * the depth the library reads. Built with only the public header, linked
 * against libkavero.so alone, and run in the sanitized build, where any
 * stray read or write ends it with a report.
 *
 *   misuse_c_host MORVIK
 *
 * MORVIK is the test language's resource folder (it holds the demo
 * domain). Exits with 1 when a check fails. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kavero.h>

#include "host_checks.h"

/* Goes before a call whose code is checked: a code left over from an earlier call would otherwise
   be taken for the answer of this one. */
static void clear(zel_exception* error) { memset(error, 0, sizeof *error); }

/* Compares only as many characters as `start` has, so the rest of a message, such as the kind that
   was passed, can be checked apart. */
static int begins(const char* text, const char* start) {
  return strncmp(text, start, strlen(start)) == 0;
}

/* ---- The handles of every kind ---- */

enum kind { ENGINE, ANALYZER, RESULT, DOMAIN, LID, SECTION, FILTER, KINDS };

/* Indexed by enum kind, like null_messages and handles, so the order must follow the enum. The
   words are also matched against the library's messages, so they have to be spelled as the library
   spells them. */
static const char* const kind_names[KINDS] = {
    "engine", "analyzer", "result", "domain", "language identifier", "section result", "filter"};

/* The message for a null handle of the kind. */
static const char* const null_messages[KINDS] = {
    "Engine has not been initialized.",
    "Analyzer has not been initialized.",
    "Result has not been initialized.",
    "Domain has not been initialized.",
    "Language identifier has not been initialized.",
    "Section result has not been initialized.",
    "Filter has not been initialized.",
};

/* One valid handle of each kind, filled by main before the checks run and released by it at the
   end. The checks borrow them and release only handles they made themselves. */
static zel_object* handles[KINDS];

/* The handle passed where a handle of the kind under test goes; the other
 * arguments get valid handles from `handles`. */
static zel_object* probe;

static char buffer[64];
/* Serves some functions as the buffer size going in and others as the text length coming out, so a
   wrapper that needs it as a size sets it right before its call. */
static size_t size_value;
static int int_size;

/* ---- One wrapper per handle argument: passes `probe` there and answers
 * 1 when the function returned its failure value. ---- */

static int engine_property(zel_exception* e) {
  /* The name and the buffer are valid here, which leaves the handle as the only possible reason
     for a failure. The other wrappers keep to the same rule. */
  return zel_api_engine_property(probe, "root_path", 9, buffer, sizeof buffer, e) == 0;
}
static int engine_release_domain(zel_exception* e) {
  return !zel_api_engine_release_domain(probe, "demo", 4, e);
}
static int engine_purge_domains(zel_exception* e) {
  return !zel_api_engine_purge_domains(probe, "{}", 2, e);
}
static int engine_init_plugins(zel_exception* e) {
  /* This function returns nothing, so there is no failure value to compare. The wrapper answers 1
     and the error record alone decides the case. */
  zel_api_engine_init_plugins(probe, e);
  return 1;
}
static int engine_info(zel_exception* e) {
  return zel_api_engine_info(probe, &size_value, e) == NULL;
}
static int engine_languages(zel_exception* e) {
  return zel_api_engine_languages(probe, &size_value, e) == NULL;
}
static int get_lid_engine(zel_exception* e) {
  return zel_api_get_lid_engine(probe, "{}", 2, e) == NULL;
}
static int get_analyzer(zel_exception* e) {
  return zel_api_get_analyzer(probe, "{\"language\":\"english\"}", 0, e) == NULL;
}
static int load_domain(zel_exception* e) {
  return zel_api_load_domain(probe, "demo", NULL, 0, e) == NULL;
}
static int analyze_filename(zel_exception* e) {
  /* One less than the buffer, so that a terminator after the text would still fit. */
  size_value = sizeof buffer - 1;
  return zel_api_analyze_filename(probe, buffer, &size_value, e) == 0;
}
static int analyze_document(zel_exception* e) {
  return zel_api_analyze_document(probe, "The dog runs.", 13, NULL, 0, e) == NULL;
}
static int analyze_result_analyzer(zel_exception* e) {
  /* A function with two handle arguments has two wrappers. Each puts the probe in one place and a
     valid handle in the other, so an error can be traced to the argument named in the table. */
  return zel_api_analyze_result(probe, handles[RESULT], e) == NULL;
}
static int analyze_result_result(zel_exception* e) {
  return zel_api_analyze_result(handles[ANALYZER], probe, e) == NULL;
}
static int domain_filename(zel_exception* e) {
  size_value = sizeof buffer - 1;
  return zel_api_domain_filename(probe, buffer, &size_value, e) == 0;
}
static int domain_process_domain(zel_exception* e) {
  return zel_api_domain_process(probe, handles[RESULT], e) == NULL;
}
static int domain_process_result(zel_exception* e) {
  return zel_api_domain_process(handles[DOMAIN], probe, e) == NULL;
}
static int domain_info(zel_exception* e) {
  /* The failure value here is an empty text and not a null pointer, so both the pointer and its
     first character are looked at. */
  const char* text = zel_api_domain_info(probe, e);
  return text != NULL && text[0] == '\0';
}
static int language_identification(zel_exception* e) {
  return zel_api_language_identification(probe, "The dog runs.", 13, buffer, sizeof buffer, e) ==
         0;
}
static int language_identification_section(zel_exception* e) {
  return zel_api_language_identification_section(probe, "The dog runs.", 13, e) == NULL;
}
static int language_identification_section_json(zel_exception* e) {
  /* Fails with an empty text, as zel_api_domain_info does. */
  const char* text = zel_api_language_identification_section_json(probe, e);
  return text != NULL && text[0] == '\0';
}
static int filter_process_filter(zel_exception* e) {
  return zel_api_filter_process(probe, handles[RESULT], e) == NULL;
}
static int filter_process_result(zel_exception* e) {
  return zel_api_filter_process(handles[FILTER], probe, e) == NULL;
}
static int filter_info(zel_exception* e) {
  return zel_api_filter_info(probe, &size_value, e) == NULL;
}
static int result_json(zel_exception* e) {
  return zel_api_get_result_json_buffer(probe, &size_value, e) == NULL;
}
static int result_json_metadata(zel_exception* e) {
  return zel_api_get_result_json_metadata_buffer(probe, &size_value, e) == NULL;
}
static int internal_result_json(zel_exception* e) {
  return zel_api_get_internal_result_json_buffer(probe, &size_value, e) == NULL;
}
static int profiling_json(zel_exception* e) {
  return zel_api_get_profiling_json_buffer(probe, &size_value, e) == NULL;
}
static int result_id(zel_exception* e) {
  return zel_api_get_result_id_buffer(probe, &size_value, e) == NULL;
}
static int result_language(zel_exception* e) {
  return zel_api_get_result_language_buffer(probe, &size_value, e) == NULL;
}
static int result_annotations(zel_exception* e) {
  return zel_api_get_result_annotations(probe, e) == NULL;
}
static int byte_offset(zel_exception* e) {
  /* Zero would be a valid offset, so failure is told by the largest 32-bit value instead. */
  return zel_api_get_byte_offset(probe, 0, e) == 0xFFFFFFFFu;
}
static int get_concept(zel_exception* e) {
  return zel_api_get_concept(probe, 0, 3, "Sentence", false, e) == NULL;
}
static int add_concept(zel_exception* e) {
  return zel_api_add_concept(probe, 0, 3, "Animal", false, e) == NULL;
}
static int remove_pos(zel_exception* e) {
  /* Returns nothing either; only the error record can show the refusal. */
  zel_api_remove_pos(probe, 0, 3, "NN", false, e);
  return 1;
}

/* One handle argument of one function. `function` labels the failed checks, and `call` answers 1
   when the function gave its failure value. */
struct handle_case {
  const char* function;
  enum kind kind;  /* the kind the argument takes */
  int (*call)(zel_exception*);
};

/* To cover a new function, add a wrapper and a row for each handle it takes. The kind is that of
   the argument the probe replaces, not of the function's other handles: "zel_api_domain_process
   (result)" is a RESULT row although it also takes a domain. */
static const struct handle_case handle_cases[] = {
    {"zel_api_engine_property", ENGINE, engine_property},
    {"zel_api_engine_release_domain", ENGINE, engine_release_domain},
    {"zel_api_engine_purge_domains", ENGINE, engine_purge_domains},
    {"zel_api_engine_init_plugins", ENGINE, engine_init_plugins},
    {"zel_api_engine_info", ENGINE, engine_info},
    {"zel_api_engine_languages", ENGINE, engine_languages},
    {"zel_api_get_lid_engine", ENGINE, get_lid_engine},
    {"zel_api_get_analyzer", ENGINE, get_analyzer},
    {"zel_api_load_domain", ENGINE, load_domain},
    {"zel_api_analyze_filename", ANALYZER, analyze_filename},
    {"zel_api_analyze_document", ANALYZER, analyze_document},
    {"zel_api_analyze_result (analyzer)", ANALYZER, analyze_result_analyzer},
    {"zel_api_analyze_result (result)", RESULT, analyze_result_result},
    {"zel_api_domain_filename", DOMAIN, domain_filename},
    {"zel_api_domain_process (domain)", DOMAIN, domain_process_domain},
    {"zel_api_domain_process (result)", RESULT, domain_process_result},
    {"zel_api_domain_info", DOMAIN, domain_info},
    {"zel_api_language_identification", LID, language_identification},
    {"zel_api_language_identification_section", LID, language_identification_section},
    {"zel_api_language_identification_section_json", SECTION,
     language_identification_section_json},
    /* A null filter is allowed here: it changes nothing. */
    {"zel_api_filter_process (filter)", FILTER, filter_process_filter},
    {"zel_api_filter_process (result)", RESULT, filter_process_result},
    {"zel_api_filter_info", FILTER, filter_info},
    {"zel_api_get_result_json_buffer", RESULT, result_json},
    {"zel_api_get_result_json_metadata_buffer", RESULT, result_json_metadata},
    {"zel_api_get_internal_result_json_buffer", RESULT, internal_result_json},
    {"zel_api_get_profiling_json_buffer", RESULT, profiling_json},
    {"zel_api_get_result_id_buffer", RESULT, result_id},
    {"zel_api_get_result_language_buffer", RESULT, result_language},
    {"zel_api_get_result_annotations", RESULT, result_annotations},
    {"zel_api_get_byte_offset", RESULT, byte_offset},
    {"zel_api_get_concept", RESULT, get_concept},
    {"zel_api_add_concept", RESULT, add_concept},
    {"zel_api_remove_pos", RESULT, remove_pos},
};

/* "Not an engine handle" and its likes. */
static void wrong_kind_start(enum kind kind, char* out, size_t size) {
  /* The article depends on the first letter of the name: ENGINE gives "Not an engine handle", LID
     gives "Not a language identifier handle". The latter, with 32 characters, fits well within the
     caller's 64 bytes. */
  const char* name = kind_names[kind];
  const int vowel = strchr("aeiou", name[0]) != NULL;
  snprintf(out, size, "Not %s %s handle", vowel ? "an" : "a", name);
}

/* Runs each row first with a null handle, then with the handles of the six other kinds. Both must
   give code 1, but the messages differ: a null handle is reported as not initialized, a wrong one
   by the kind that was wanted. */
static void check_handle_cases(void) {
  size_t i;
  for (i = 0; i < sizeof handle_cases / sizeof handle_cases[0]; ++i) {
    const struct handle_case* c = &handle_cases[i];
    zel_exception e;
    char expected[64];
    int k;
    /* Leaves out the one argument where null is allowed. That case is checked in
       check_reference_counting, where the result has to come back without an error. */
    if (!(c->kind == FILTER && c->call == filter_process_filter)) {
      clear(&e);
      probe = NULL;
      CHECK(c->call(&e), c->function);
      CHECK(e.code == 1, c->function);
      CHECK(strcmp(e.message, null_messages[c->kind]) == 0, c->function);
    }
    /* The start of the message depends only on the kind the row wants, so it is built once for all
       the wrong handles. */
    wrong_kind_start(c->kind, expected, sizeof expected);
    for (k = 0; k < KINDS; ++k) {
      /* The row's own kind would be a valid call. It would succeed, and with add_concept or
         remove_pos it could even change the shared result. */
      if (k == (int)c->kind) continue;
      clear(&e);
      probe = handles[k];
      CHECK(c->call(&e), c->function);
      CHECK(e.code == 1, c->function);
      CHECK(begins(e.message, expected), c->function);
      /* Besides the kind that was wanted, the message has to contain the name of the kind that was
         passed. */
      CHECK(strstr(e.message, kind_names[k]) != NULL, c->function);
      /* CHECK prints only its condition, so the actual code and message are added here. The
         failure itself has already been counted above. */
      if (e.code != 1 || !begins(e.message, expected)) {
        fprintf(stderr, "  %s with a %s handle: %d %s\n", c->function, kind_names[k], e.code,
                e.message);
      }
    }
  }
}

/* ---- Reference counting and released handles ---- */

static void check_reference_counting(const char* engine_options) {
  /* Works on handles made here, since releasing one of the shared handles would break the checks
     that follow. `engine_options` is the option text main made its own engine with. */
  zel_exception e;
  zel_object* filter;
  zel_object* released[2];
  int r;
  /* A null handle: nothing happens, 0, and the record is not written. */
  clear(&e);
  /* One cleared record serves all three calls: the code is checked after the last one, so an error
     written by any of them would show unless a later call reset it. */
  CHECK(zel_api_construct(NULL, &e) == NULL, "zel_api_construct");
  CHECK(zel_api_add_ref(NULL, &e) == 0, "zel_api_add_ref");
  CHECK(zel_api_dec_ref(NULL, &e) == 0, "zel_api_dec_ref");
  CHECK(e.code == 0, "null handles");

  /* A released handle carries no kind any more: code 1, never a crash. */
  filter = zel_api_create_filter("Person", 6, &e);
  /* A filter needs neither an engine nor an analyzer, which makes it the simplest handle to create
     and release. */
  CHECK(filter != NULL, "zel_api_create_filter");
  /* Dropping the last reference answers 0, and so does a refused release. Only the code tells them
     apart: 0 here, 1 for the second release below. */
  CHECK(zel_api_dec_ref(filter, &e) == 0, "zel_api_dec_ref");
  CHECK(e.code == 0, "zel_api_dec_ref");
  clear(&e);
  CHECK(zel_api_dec_ref(filter, &e) == 0, "zel_api_dec_ref twice");
  CHECK(e.code == 1, "zel_api_dec_ref twice");
  clear(&e);
  CHECK(zel_api_add_ref(filter, &e) == 0, "zel_api_add_ref after release");
  CHECK(e.code == 1, "zel_api_add_ref after release");
  clear(&e);
  CHECK(zel_api_construct(filter, &e) == NULL, "zel_api_construct after release");
  CHECK(e.code == 1, "zel_api_construct after release");
  clear(&e);
  /* The pointer is not null, so the null message does not apply. The library has to recognise that
     the handle is gone and say so in the message. */
  CHECK(zel_api_filter_info(filter, &size_value, &e) == NULL, "zel_api_filter_info after release");
  CHECK(e.code == 1, "zel_api_filter_info after release");
  CHECK(begins(e.message, "Not a filter handle: the handle was released"),
        "zel_api_filter_info after release");

  /* The same for a result and an engine released twice. */
  clear(&e);
  /* A result and an engine own far more than a filter, so a second release that went through would
     do more harm. The analyzer is the shared one and stays alive. */
  released[0] = zel_api_analyze_document(handles[ANALYZER], "The dog runs.", 13, NULL, 0, &e);
  released[1] = zel_api_get_engine(engine_options, 0, &e);
  CHECK(released[0] != NULL && released[1] != NULL && e.code == 0, "handles to release");
  for (r = 0; r < 2; ++r) {
    /* A handle that could not be made was already counted as a failure above. Releasing a null
       handle gives code 0, so going on would only add a misleading failure. */
    if (released[r] == NULL) continue;
    clear(&e);
    CHECK(zel_api_dec_ref(released[r], &e) == 0 && e.code == 0, "zel_api_dec_ref");
    /* No clearing is needed in between, as the check before has just found the code to be 0. */
    CHECK(zel_api_dec_ref(released[r], &e) == 0, "zel_api_dec_ref twice");
    CHECK(e.code == 1, "zel_api_dec_ref twice");
  }
  clear(&e);
  /* The array still holds the old pointers after the loop. Had the result never been made, the
     null message would come back and the check of the text below would fail. */
  CHECK(zel_api_get_result_json_buffer(released[0], &size_value, &e) == NULL,
        "zel_api_get_result_json_buffer after release");
  CHECK(begins(e.message, "Not a result handle: the handle was released"),
        "zel_api_get_result_json_buffer after release");
  clear(&e);
  CHECK(zel_api_engine_info(released[1], &size_value, &e) == NULL,
        "zel_api_engine_info after release");
  CHECK(begins(e.message, "Not an engine handle: the handle was released"),
        "zel_api_engine_info after release");

  /* A null filter changes nothing: the result comes back, no error. */
  clear(&e);
  /* The same pointer must come back, not a copy. The shared result can be used because nothing in
     it is changed. */
  CHECK(zel_api_filter_process(NULL, handles[RESULT], &e) == handles[RESULT] && e.code == 0,
        "zel_api_filter_process with a null filter");
}

/* ---- Null buffers with a non-zero size, null texts with a length ---- */

static void check_null_buffers(const char* domain_file) {
  /* A null pointer with a size gives code 4, where a bad handle gives code 1. All the handles used
     here are valid, so a code of 1 would mean that the call was refused for another reason. */
  zel_exception e;
  int result;
  clear(&e);
  /* The buffer is null but claims 8 bytes. Without a check in the library, the root path would be
     written to address zero. */
  CHECK(zel_api_engine_property(handles[ENGINE], "root_path", 9, NULL, 8, &e) == 0,
        "zel_api_engine_property");
  CHECK(e.code == 4, "zel_api_engine_property");
  clear(&e);
  /* The claimed capacity has to be non-zero for the case to count as misuse. It is set again
     before each call, since the function gets a pointer to it and may change it. */
  size_value = 4096;
  CHECK(zel_api_analyze_filename(handles[ANALYZER], NULL, &size_value, &e) == 0,
        "zel_api_analyze_filename");
  CHECK(e.code == 4, "zel_api_analyze_filename");
  clear(&e);
  size_value = 4096;
  CHECK(zel_api_domain_filename(handles[DOMAIN], NULL, &size_value, &e) == 0,
        "zel_api_domain_filename");
  CHECK(e.code == 4, "zel_api_domain_filename");
  clear(&e);
  /* The two concept functions take their size through a pointer to int, not to size_t, hence the
     separate variable. */
  int_size = 4096;
  /* domain_file names the real file of the loaded demo domain, so a failure to find the file
     cannot hide the null buffer. */
  result = zel_api_get_domain_concept_list(domain_file, NULL, &int_size, &e);
  CHECK(result == 0 && e.code == 4, "zel_api_get_domain_concept_list");
  clear(&e);
  int_size = 4096;
  result = zel_api_get_domain_concepts(domain_file, NULL, &int_size, &e);
  CHECK(result == 0 && e.code == 4, "zel_api_get_domain_concepts");
  clear(&e);
  CHECK(zel_api_language_identification(handles[LID], "The dog runs.", 13, NULL, 8, &e) == 0,
        "zel_api_language_identification");
  CHECK(e.code == 4, "zel_api_language_identification");

  /* From here on the input text is null instead of the output buffer, with a length of 3 that the
     library must not read. Where an output buffer is needed it is valid, and the 8 bytes given are
     within its 64. */
  clear(&e);
  CHECK(zel_api_engine_property(handles[ENGINE], NULL, 3, buffer, 8, &e) == 0,
        "zel_api_engine_property (name)");
  CHECK(e.code == 4, "zel_api_engine_property (name)");
  clear(&e);
  CHECK(!zel_api_engine_release_domain(handles[ENGINE], NULL, 3, &e),
        "zel_api_engine_release_domain");
  CHECK(e.code == 4, "zel_api_engine_release_domain");
  clear(&e);
  CHECK(!zel_api_engine_purge_domains(handles[ENGINE], NULL, 3, &e),
        "zel_api_engine_purge_domains");
  CHECK(e.code == 4, "zel_api_engine_purge_domains");
  clear(&e);
  /* Two null texts, but only the first is misuse: the options are null with length 0, which stands
     for no options, as in the calls main makes. */
  CHECK(zel_api_analyze_document(handles[ANALYZER], NULL, 3, NULL, 0, &e) == NULL,
        "zel_api_analyze_document");
  CHECK(e.code == 4, "zel_api_analyze_document");
  clear(&e);
  CHECK(zel_api_language_identification(handles[LID], NULL, 3, buffer, 8, &e) == 0,
        "zel_api_language_identification (text)");
  CHECK(e.code == 4, "zel_api_language_identification (text)");
  clear(&e);
  CHECK(zel_api_language_identification_section(handles[LID], NULL, 3, &e) == NULL,
        "zel_api_language_identification_section");
  CHECK(e.code == 4, "zel_api_language_identification_section");
  clear(&e);
  /* No handle is involved here, so the null text is the only thing to refuse. */
  CHECK(zel_api_create_filter(NULL, 3, &e) == NULL, "zel_api_create_filter");
  CHECK(e.code == 4, "zel_api_create_filter");
  clear(&e);
  CHECK(!zel_api_is_valid_version_format(NULL, 3, &e), "zel_api_is_valid_version_format");
  CHECK(e.code == 4, "zel_api_is_valid_version_format");
  clear(&e);
  CHECK(zel_api_compile_domain(NULL, 3, &e) == NULL, "zel_api_compile_domain");
  CHECK(e.code == 4, "zel_api_compile_domain");
  clear(&e);
  {
    /* Fails with an empty text instead of null. The other texts are empty with length 0, a valid
       pair, so only the first argument is at fault. */
    const char* text = zel_api_expand_pipeline(NULL, 3, "", 0, false, false, "", 0, &e);
    CHECK(text != NULL && text[0] == '\0' && e.code == 4, "zel_api_expand_pipeline");
  }
  clear(&e);
  /* Takes no length, so a null pointer is an error by itself. */
  CHECK(zel_api_language_longname(NULL, &e) == NULL, "zel_api_language_longname");
  CHECK(e.code == 4, "zel_api_language_longname");
}

/* ---- Option texts that are no JSON object, or nest too deep ---- */

static int option_engine(const char* options, zel_exception* e) {
  /* Answers 1 when the options were refused. If an engine is made all the same, it is released
     first, so the failed check does not bring a leak report as well; afterwards the pointer is
     only compared with null. */
  zel_object* made = zel_api_get_engine(options, 0, e);
  if (made != NULL) zel_api_dec_ref(made, e);
  return made == NULL;
}
static int option_analyzer(const char* options, zel_exception* e) {
  /* The engine is valid and the options hold the only mistake; the three wrappers after this one
     are built the same way. */
  zel_object* made = zel_api_get_analyzer(handles[ENGINE], options, 0, e);
  if (made != NULL) zel_api_dec_ref(made, e);
  return made == NULL;
}
static int option_document(const char* options, zel_exception* e) {
  zel_object* made = zel_api_analyze_document(handles[ANALYZER], "The dog runs.", 13, options, 0, e);
  if (made != NULL) zel_api_dec_ref(made, e);
  return made == NULL;
}
static int option_domain(const char* options, zel_exception* e) {
  zel_object* made = zel_api_load_domain(handles[ENGINE], "demo", options, 0, e);
  if (made != NULL) zel_api_dec_ref(made, e);
  return made == NULL;
}
static int option_lid(const char* options, zel_exception* e) {
  zel_object* made = zel_api_get_lid_engine(handles[ENGINE], options, 0, e);
  if (made != NULL) zel_api_dec_ref(made, e);
  return made == NULL;
}
static int option_compile(const char* options, zel_exception* e) {
  /* The result is a report text and not a handle, so there is nothing to release when the call
     succeeds. */
  return zel_api_compile_domain(options, strlen(options), e) == NULL;
}
static int option_purge(const char* options, zel_exception* e) {
  /* Works on the shared engine, so only configurations that purge nothing or are refused may be
     passed. */
  return !zel_api_engine_purge_domains(handles[ENGINE], options, strlen(options), e);
}

/* `call` passes the option text to the function and answers 1 when it was refused. */
struct option_case {
  const char* function;
  int (*call)(const char* options, zel_exception* e);
};

/* The purge row is treated differently in check_option_texts, which recognises it by its function
   pointer, so option_purge must stay the wrapper used for it. */
static const struct option_case option_cases[] = {
    {"zel_api_get_engine", option_engine},
    {"zel_api_get_analyzer", option_analyzer},
    {"zel_api_analyze_document", option_document},
    {"zel_api_load_domain", option_domain},
    {"zel_api_get_lid_engine", option_lid},
    {"zel_api_compile_domain", option_compile},
    {"zel_api_engine_purge_domains", option_purge},
};

/* An object whose one member nests `levels` arrays, far past what the
 * library reads: {"a":[[[...]]]}. */
static char* deep_option_text(size_t levels) {
  /* The text takes 5 characters for the start, 2 for each level, then a brace and the terminator:
     2 * levels + 7 in all, one less than allocated. With two levels it is {"a":[[]]}, 10
     characters and the terminator in 12 bytes. */
  char* text = malloc(2 * levels + 8);
  size_t at = 0;
  size_t i;
  if (text == NULL) return NULL;
  /* Copies the 5 characters without their terminator; the brackets follow directly and the
     terminator is written last. */
  memcpy(text, "{\"a\":", 5);
  at = 5;
  for (i = 0; i < levels; ++i) text[at++] = '[';
  for (i = 0; i < levels; ++i) text[at++] = ']';
  text[at++] = '}';
  text[at] = '\0';
  /* The caller owns the text and frees it. */
  return text;
}

static void check_option_texts(void) {
  /* Each of these is valid JSON, so a refusal must come from the kind of value and not from a
     parse error. */
  static const char* const not_objects[] = {"[1,2]", "42", "\"text\"", "null", "true", "[]"};
  /* Some 200,000 characters, against a limit of 256 levels. A reader that called itself for each
     level without a limit could run out of stack here. */
  char* deep = deep_option_text(100000);
  size_t i;
  size_t t;
  /* Without the memory this check fails, but the loop still runs and leaves out only the deep
     text. */
  CHECK(deep != NULL, "memory");
  for (i = 0; i < sizeof option_cases / sizeof option_cases[0]; ++i) {
    const struct option_case* c = &option_cases[i];
    zel_exception e;
    for (t = 0; t < sizeof not_objects / sizeof not_objects[0]; ++t) {
      clear(&e);
      if (c->call == option_purge && (strcmp(not_objects[t], "null") == 0 ||
                                      strcmp(not_objects[t], "[]") == 0)) {
        /* A purge configuration of nothing purges nothing. */
        CHECK(!c->call(not_objects[t], &e), c->function);
        /* Here the wrapper must answer 0, meaning that the purge succeeded. The refusal checks
           below would all fail for these two texts, so they are skipped. */
        CHECK(e.code == 0, c->function);
        continue;
      }
      CHECK(c->call(not_objects[t], &e), c->function);
      /* Options of the wrong kind share code 1 with wrong handles, so the message is needed to
         tell that the text was the reason. */
      CHECK(e.code == 1, c->function);
      /* A purge configuration is checked key by key: the items of a list
       * by their index, any other value under the empty key. */
      CHECK(strstr(e.message, c->call == option_purge ? "Unkown section [" : "not an object") !=
                NULL,
            c->function);
      if (e.code != 1) fprintf(stderr, "  %s(%s): %d %s\n", c->function, not_objects[t], e.code,
                               e.message);
    }
    /* The text is an object on the outside, so it is not refused for its kind. Purging gets no
       exception here: the depth limit applies before its keys are looked at. */
    if (deep != NULL) {
      clear(&e);
      CHECK(c->call(deep, &e), c->function);
      CHECK(e.code == 1, c->function);
      CHECK(strstr(e.message, "nest deeper than 256 levels") != NULL, c->function);
    }
  }
  /* Freeing a null pointer does nothing, so this also holds when the text could not be made. */
  free(deep);
}

/* Makes a handle of every kind, runs the four groups of checks on them and then uses them normally
   once more. Exits with 2 on wrong arguments, with 1 when a handle or the domain's file name
   cannot be had or a check failed, and with 0 otherwise. */
int main(int argc, char** argv) {
  zel_exception e;
  char options[4096];
  char domain_file[4096];
  int k;
  if (argc != 2) {
    fprintf(stderr, "usage: misuse_c_host MORVIK\n");
    return 2;
  }
  snprintf(options, sizeof options, "{\"morvik\": \"%s\"}", argv[1]);
  clear(&e);
  handles[ENGINE] = zel_api_get_engine(options, 0, &e);
  /* The handles start out null, being static. Those that depend on the engine are made only if it
     exists: a call with a null engine would replace the error that tells why it could not be made. */
  if (handles[ENGINE] != NULL) {
    handles[ANALYZER] = zel_api_get_analyzer(handles[ENGINE], "{\"language\":\"english\"}", 0, &e);
    handles[DOMAIN] = zel_api_load_domain(handles[ENGINE], "demo", NULL, 0, &e);
    handles[LID] = zel_api_get_lid_engine(handles[ENGINE], NULL, 0, &e);
  }
  if (handles[ANALYZER] != NULL) {
    /* The length of 21 covers the whole sentence. It names a person because the check at the end
       expects the demo domain to find one in this result. */
    handles[RESULT] = zel_api_analyze_document(handles[ANALYZER], "Alice visited London.", 21,
                                               NULL, 0, &e);
  }
  if (handles[LID] != NULL) {
    handles[SECTION] = zel_api_language_identification_section(handles[LID], "The dog runs.", 13,
                                                               &e);
  }
  handles[FILTER] = zel_api_create_filter("Person", 6, &e);
  /* A missing handle would turn the wrong-kind cases into null cases, with other messages, so the
     host gives up before any check runs. */
  for (k = 0; k < KINDS; ++k) {
    if (handles[k] == NULL) {
      fprintf(stderr, "cannot make a %s handle: %d %s\n", kind_names[k], e.code, e.message);
      return 1;
    }
  }
  size_value = sizeof domain_file - 1;
  /* Success answers 1 here, while the misuse cases expect 0. The path is kept for the concept
     functions, which take a file name and not a domain handle. */
  if (zel_api_domain_filename(handles[DOMAIN], domain_file, &size_value, &e) != 1) {
    fprintf(stderr, "no domain file: %d %s\n", e.code, e.message);
    return 1;
  }

  check_handle_cases();
  check_reference_counting(options);
  check_null_buffers(domain_file);
  check_option_texts();

  /* The handles still work after all that. */
  clear(&e);
  /* Shows that the refused calls left the shared handles usable. The domain gives back the result
     handle it was passed, and the person it finds is looked up in the JSON next. */
  CHECK(zel_api_domain_process(handles[DOMAIN], handles[RESULT], &e) == handles[RESULT],
        "zel_api_domain_process");
  CHECK(strstr(zel_api_get_result_json_buffer(handles[RESULT], &size_value, &e), "\"Person\"") !=
            NULL,
        "zel_api_get_result_json_buffer");
  CHECK(e.code == 0, "valid calls");

  /* The engine goes first, while handles made from it are still held, so releasing must not depend
     on the order. */
  for (k = 0; k < KINDS; ++k) zel_api_dec_ref(handles[k], &e);
  /* The count is printed but not used as the exit status, of which POSIX hands on only the low 8
     bits: 256 failures would look like success. */
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  return 0;
}
