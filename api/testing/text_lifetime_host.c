/* A host program written in C that holds every text the C interface hands
 * out while it calls every other function on the same handles and thread,
 * and checks that each text is still there, unchanged. A text held by a
 * handle lives until the next call of the same function on that handle, or
 * the handle's release; a per-thread text until the thread's next call of
 * the same function: no other call may end or change it. Built with only
 * the public header, linked against libkavero.so alone, and run in the
 * sanitized build, where reading a freed text ends it with a report (in a
 * plain build the comparison with a copy catches most of them).
 *
 *   text_lifetime_c_host MORVIK SCRATCH
 *
 * MORVIK is the test language's resource folder (it holds the demo domain
 * and the tokenizer rules); SCRATCH a writable folder of the host's own, in
 * which it writes a domain folder to compile and load and a copy of the
 * tokenizer rules to compile. Exits with 1 when a check fails. */

#define _XOPEN_SOURCE 700

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <kavero.h>

#include "host_checks.h"

/* ---- What the calls work on ---- */

static const char* const kDocument = "Alice visited London. The dog runs.";

/* How many times the calls below run a domain over the results: once for
 * each text held. */
#define kRuns 16

static struct {
  zel_object* engine;
  zel_object* analyzer;
  zel_object* result;
  /* A result made with the option "profiler", so that it has a profile. */
  zel_object* profiled;
  zel_object* domain;
  zel_object* filter;
  zel_object* lid;
  zel_object* section;
  const char* morvik;
  const char* scratch;
  /* The next of the domains compiled for the runs below. */
  int next_run;
  char domain_folder[PATH_MAX];
  char tokenizer_rules[PATH_MAX];
  char compile_options[3 * PATH_MAX];
  char folder_load_options[2 * PATH_MAX];
} h;

static zel_exception error;

static void clear(void) { memset(&error, 0, sizeof error); }

/* Fails the check `what` when the last call filled the record. */
static void expect_no_error(const char* what) {
  if (error.code == 0) return;
  fprintf(stderr, "%s: code %d: %s\n", what, error.code, error.message);
  ++failures;
  clear();
}

static void release(zel_object* handle) {
  if (handle != NULL) zel_api_dec_ref(handle, &error);
}

static void log_nothing(uint16_t level, const char* message) {
  (void)level;
  (void)message;
}

/* ---- The functions that hand out a text ----
 *
 * Each getter calls one function; `function` names it, so that the calls
 * below that are the same function are left out while its text is held. */

typedef const char* (*getter)(size_t* length);

static const char* get_engine_info(size_t* length) {
  return zel_api_engine_info(h.engine, length, &error);
}
static const char* get_engine_languages(size_t* length) {
  return zel_api_engine_languages(h.engine, length, &error);
}
static const char* get_language_longname(size_t* length) {
  const char* text = zel_api_language_longname("en", &error);
  *length = text != NULL ? strlen(text) : 0;
  return text;
}
static const char* get_result_json(size_t* length) {
  return zel_api_get_result_json_buffer(h.result, length, &error);
}
static const char* get_metadata_json(size_t* length) {
  return zel_api_get_result_json_metadata_buffer(h.result, length, &error);
}
static const char* get_internal_json(size_t* length) {
  return zel_api_get_internal_result_json_buffer(h.result, length, &error);
}
static const char* get_profile(size_t* length) {
  return zel_api_get_profiling_json_buffer(h.profiled, length, &error);
}
static const char* get_empty_profile(size_t* length) {
  return zel_api_get_profiling_json_buffer(h.result, length, &error);
}
static const char* get_result_id(size_t* length) {
  return zel_api_get_result_id_buffer(h.result, length, &error);
}
static const char* get_result_language(size_t* length) {
  return zel_api_get_result_language_buffer(h.result, length, &error);
}
static const char* get_domain_info(size_t* length) {
  const char* text = zel_api_domain_info(h.domain, &error);
  *length = text != NULL ? strlen(text) : 0;
  return text;
}
static const char* get_compile_report(size_t* length) {
  const char* text = zel_api_compile_domain(h.compile_options, strlen(h.compile_options), &error);
  *length = text != NULL ? strlen(text) : 0;
  return text;
}
static const char* get_section_json(size_t* length) {
  const char* text = zel_api_language_identification_section_json(h.section, &error);
  *length = text != NULL ? strlen(text) : 0;
  return text;
}
static const char* get_filter_info(size_t* length) {
  return zel_api_filter_info(h.filter, length, &error);
}
static const char* get_pipeline(size_t* length) {
  const char* text =
      zel_api_expand_pipeline("demo", 4, h.morvik, strlen(h.morvik), true, true, NULL, 0, &error);
  *length = text != NULL ? strlen(text) : 0;
  return text;
}
static const char* get_level_name(size_t* length) {
  const uint16_t level = 4;
  const char* text = zel_api_level_name(&level);
  *length = text != NULL ? strlen(text) : 0;
  return text;
}

static const struct text {
  const char* function;
  getter get;
  /* The text is empty: a change shows only as a read of a freed text. */
  int empty;
} texts[] = {
    {"zel_api_engine_info", get_engine_info, 0},
    {"zel_api_engine_languages", get_engine_languages, 0},
    {"zel_api_language_longname", get_language_longname, 0},
    {"zel_api_get_result_json_buffer", get_result_json, 0},
    {"zel_api_get_result_json_metadata_buffer", get_metadata_json, 0},
    {"zel_api_get_internal_result_json_buffer", get_internal_json, 0},
    {"zel_api_get_profiling_json_buffer", get_profile, 0},
    {"zel_api_get_profiling_json_buffer", get_empty_profile, 1},
    {"zel_api_get_result_id_buffer", get_result_id, 0},
    {"zel_api_get_result_language_buffer", get_result_language, 0},
    {"zel_api_domain_info", get_domain_info, 0},
    {"zel_api_compile_domain", get_compile_report, 0},
    {"zel_api_language_identification_section_json", get_section_json, 0},
    {"zel_api_filter_info", get_filter_info, 0},
    {"zel_api_expand_pipeline", get_pipeline, 0},
    {"zel_api_level_name", get_level_name, 0},
};

/* ---- Every other call, on the same handles ---- */

typedef void (*call)(void);

static void call_references(void) {
  zel_object* all[] = {h.engine, h.analyzer, h.result, h.profiled,
                       h.domain, h.filter,   h.lid,    h.section};
  size_t i;
  for (i = 0; i < sizeof all / sizeof *all; ++i) {
    zel_api_construct(all[i], &error);
    zel_api_add_ref(all[i], &error);
    zel_api_dec_ref(all[i], &error);
  }
}
static void call_get_engine(void) {
  char options[PATH_MAX + 32];
  snprintf(options, sizeof options, "{\"morvik\": \"%s\"}", h.morvik);
  release(zel_api_get_engine(options, strlen(options), &error));
}
static void call_engine_property(void) {
  char buffer[PATH_MAX];
  zel_api_engine_property(h.engine, "root_path", 9, buffer, sizeof buffer, &error);
}
static void call_release_domain(void) {
  zel_api_engine_release_domain(h.engine, "demo", 4, &error);
}
static void call_purge_domains(void) {
  const char* purge = "{\"languages\": {\"top\": 0}, \"domains\": {\"top\": 0}}";
  zel_api_engine_purge_domains(h.engine, purge, strlen(purge), &error);
}
static void call_init_plugins(void) { zel_api_engine_init_plugins(h.engine, &error); }
static void call_get_lid_engine(void) { release(zel_api_get_lid_engine(h.engine, "{}", 2, &error)); }
static void call_get_analyzer(void) {
  release(zel_api_get_analyzer(h.engine, "{\"language\":\"english\"}", 0, &error));
}
static void call_analyze_filename(void) {
  char buffer[PATH_MAX];
  size_t size = sizeof buffer - 1;
  zel_api_analyze_filename(h.analyzer, buffer, &size, &error);
}
static void call_analyze_document(void) {
  release(zel_api_analyze_document(h.analyzer, kDocument, strlen(kDocument), NULL, 0, &error));
}
static void call_analyze_result(void) {
  zel_api_analyze_result(h.analyzer, h.result, &error);
  zel_api_analyze_result(h.analyzer, h.profiled, &error);
}
static void call_load_domain(void) { release(zel_api_load_domain(h.engine, "demo", NULL, 0, &error)); }
/* A domain folder is compiled by its load: the compiler's report of that
 * compilation is not the host's compile report. */
static void call_load_domain_folder(void) {
  release(zel_api_load_domain(h.engine, h.domain_folder, h.folder_load_options, 0, &error));
}
static void call_domain_filename(void) {
  char buffer[PATH_MAX];
  size_t size = sizeof buffer - 1;
  zel_api_domain_filename(h.domain, buffer, &size, &error);
}
/* A domain runs over a result once: each call runs one that has not run
 * over the results yet (and the demo domain again, which then only marks
 * the output). */
static void call_domain_process(void) {
  char name[PATH_MAX + 32];
  zel_object* fresh;
  zel_api_domain_process(h.domain, h.result, &error);
  zel_api_domain_process(h.domain, h.profiled, &error);
  CHECK(h.next_run < kRuns, "a domain not run yet");
  snprintf(name, sizeof name, "%s/run-%d.dom", h.scratch, h.next_run++);
  fresh = zel_api_load_domain(h.engine, name, NULL, 0, &error);
  zel_api_domain_process(fresh, h.result, &error);
  zel_api_domain_process(fresh, h.profiled, &error);
  release(fresh);
}
static void call_concept_lists(void) {
  char name[PATH_MAX + 16];
  char buffer[4096];
  int size = (int)sizeof buffer;
  snprintf(name, sizeof name, "%s/demo.dom", h.morvik);
  zel_api_get_domain_concept_list(name, buffer, &size, &error);
  size = (int)sizeof buffer;
  zel_api_get_domain_concepts(name, buffer, &size, &error);
}
static void call_compile_tokenizer_file(void) {
  zel_api_compile_tokenizer_file(h.tokenizer_rules, &error);
}
static void call_language_identification(void) {
  char buffer[64];
  zel_api_language_identification(h.lid, kDocument, strlen(kDocument), buffer, sizeof buffer,
                                  &error);
}
static void call_language_identification_section(void) {
  release(zel_api_language_identification_section(h.lid, kDocument, strlen(kDocument), &error));
}
static void call_create_filter(void) { release(zel_api_create_filter("Person|City", 11, &error)); }
static void call_filter_process(void) {
  zel_api_filter_process(h.filter, h.result, &error);
  zel_api_filter_process(h.filter, h.profiled, &error);
}
static void call_version_format(void) { zel_api_is_valid_version_format("1.2.3", 5, &error); }
static void call_result_reads(void) {
  zel_api_get_result_annotations(h.result, &error);
  zel_api_get_byte_offset(h.result, 4, &error);
  clear(); /* the document has no offset table: code 1, as it should */
  zel_api_get_concept(h.result, 14, 20, "City", false, &error);
}
static void call_add_concept(void) {
  zel_api_add_concept(h.result, 26, 29, "Animal", false, &error);
  zel_api_add_concept(h.profiled, 26, 29, "Animal", false, &error);
}
static void call_remove_pos(void) { zel_api_remove_pos(h.result, 30, 34, "Nn-Sg", false, &error); }
static void call_set_logger(void) { zel_api_set_logger(4096, "error"); }

/* The getters are calls too: each of them while another's text is held. */
#define GETTER_CALL(name, get)   \
  static void name(void) {       \
    size_t length = 0;           \
    (void)get(&length);          \
  }
GETTER_CALL(call_engine_info, get_engine_info)
GETTER_CALL(call_engine_languages, get_engine_languages)
GETTER_CALL(call_language_longname, get_language_longname)
GETTER_CALL(call_result_json, get_result_json)
GETTER_CALL(call_metadata_json, get_metadata_json)
GETTER_CALL(call_internal_json, get_internal_json)
GETTER_CALL(call_profile, get_profile)
GETTER_CALL(call_empty_profile, get_empty_profile)
GETTER_CALL(call_result_id, get_result_id)
GETTER_CALL(call_result_language, get_result_language)
GETTER_CALL(call_domain_info, get_domain_info)
GETTER_CALL(call_compile_report, get_compile_report)
GETTER_CALL(call_section_json, get_section_json)
GETTER_CALL(call_filter_info, get_filter_info)
GETTER_CALL(call_pipeline, get_pipeline)
GETTER_CALL(call_level_name, get_level_name)

/* The per-thread texts of another thread: that thread calls every function
 * whose text is per thread (on the same handles, the results handed over
 * to it and back), which leaves this thread's texts as they were. */
static void* per_thread_calls(void* unused) {
  (void)unused;
  call_engine_info();
  call_engine_languages();
  call_language_longname();
  call_internal_json();
  call_result_id();
  call_filter_info();
  call_pipeline();
  call_compile_report();
  return NULL;
}
static void call_on_another_thread(void) {
  pthread_t thread;
  CHECK(pthread_create(&thread, NULL, per_thread_calls, NULL) == 0, "another thread");
  pthread_join(thread, NULL);
}

static const struct step {
  const char* function;
  call run;
} steps[] = {
    {"zel_api_add_ref", call_references},
    {"zel_api_get_engine", call_get_engine},
    {"zel_api_engine_property", call_engine_property},
    {"zel_api_engine_release_domain", call_release_domain},
    {"zel_api_engine_purge_domains", call_purge_domains},
    {"zel_api_engine_init_plugins", call_init_plugins},
    {"zel_api_get_lid_engine", call_get_lid_engine},
    {"zel_api_get_analyzer", call_get_analyzer},
    {"zel_api_analyze_filename", call_analyze_filename},
    {"zel_api_analyze_document", call_analyze_document},
    {"zel_api_analyze_result", call_analyze_result},
    {"zel_api_load_domain", call_load_domain},
    {"zel_api_load_domain", call_load_domain_folder},
    {"zel_api_domain_filename", call_domain_filename},
    {"zel_api_domain_process", call_domain_process},
    {"zel_api_get_domain_concepts", call_concept_lists},
    {"zel_api_compile_tokenizer_file", call_compile_tokenizer_file},
    {"zel_api_language_identification", call_language_identification},
    {"zel_api_language_identification_section", call_language_identification_section},
    {"zel_api_create_filter", call_create_filter},
    {"zel_api_filter_process", call_filter_process},
    {"zel_api_is_valid_version_format", call_version_format},
    {"zel_api_get_concept", call_result_reads},
    {"zel_api_add_concept", call_add_concept},
    {"zel_api_remove_pos", call_remove_pos},
    {"zel_api_set_logger", call_set_logger},
    {"zel_api_engine_info", call_engine_info},
    {"zel_api_engine_languages", call_engine_languages},
    {"zel_api_language_longname", call_language_longname},
    {"zel_api_get_result_json_buffer", call_result_json},
    {"zel_api_get_result_json_metadata_buffer", call_metadata_json},
    {"zel_api_get_internal_result_json_buffer", call_internal_json},
    {"zel_api_get_profiling_json_buffer", call_profile},
    {"zel_api_get_profiling_json_buffer", call_empty_profile},
    {"zel_api_get_result_id_buffer", call_result_id},
    {"zel_api_get_result_language_buffer", call_result_language},
    {"zel_api_domain_info", call_domain_info},
    {"zel_api_compile_domain", call_compile_report},
    {"zel_api_language_identification_section_json", call_section_json},
    {"zel_api_filter_info", call_filter_info},
    {"zel_api_expand_pipeline", call_pipeline},
    {"zel_api_level_name", call_level_name},
    {"the per-thread functions on another thread", call_on_another_thread},
};

/* ---- Setting up ---- */

static void make_folder(const char* path) {
  if (mkdir(path, 0755) != 0 && errno != EEXIST) {
    fprintf(stderr, "cannot make the folder %s\n", path);
    exit(1);
  }
}

static void write_file(const char* path, const char* text, size_t length) {
  FILE* file = fopen(path, "wb");
  if (file == NULL || fwrite(text, 1, length, file) != length || fclose(file) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(1);
  }
}

static void copy_file(const char* from, const char* to) {
  FILE* file = fopen(from, "rb");
  char* bytes;
  long length;
  if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) < 0) {
    fprintf(stderr, "cannot read %s\n", from);
    exit(1);
  }
  rewind(file);
  bytes = malloc((size_t)length + 1);
  if (bytes == NULL || fread(bytes, 1, (size_t)length, file) != (size_t)length) {
    fprintf(stderr, "cannot read %s\n", from);
    exit(1);
  }
  fclose(file);
  write_file(to, bytes, (size_t)length);
  free(bytes);
}

static void set_up(const char* morvik, const char* scratch) {
  char path[PATH_MAX + 32];
  char options[PATH_MAX + 32];
  const char* source = "rule:{ <'dog'> } = Animal;\n";
  const char* description = "{\"concepts\": [\"Animal\"]}\n";
  const char* report;
  int run;

  h.morvik = morvik;
  h.scratch = scratch;
  make_folder(scratch);
  snprintf(h.domain_folder, sizeof h.domain_folder, "%s/animals", scratch);
  make_folder(h.domain_folder);
  snprintf(path, sizeof path, "%s/animals.kav", h.domain_folder);
  write_file(path, source, strlen(source));
  snprintf(path, sizeof path, "%s/domain.dom_info", h.domain_folder);
  write_file(path, description, strlen(description));
  /* The domains the runs load, one for each run. */
  for (run = 0; run < kRuns; ++run) {
    char compile[3 * PATH_MAX];
    snprintf(compile, sizeof compile,
             "{\"domains\": \"%s\", \"output_file\": \"%s/run-%d.dom\", \"language\": "
             "\"english\", \"morvik\": \"%s\"}",
             h.domain_folder, scratch, run, morvik);
    clear();
    report = zel_api_compile_domain(compile, strlen(compile), &error);
    expect_no_error("compiling a domain to run");
    CHECK(report != NULL && strstr(report, "\"return\":true") != NULL, "compiling a domain to run");
  }
  snprintf(h.compile_options, sizeof h.compile_options,
           "{\"domains\": \"%s\", \"output_file\": \"%s/compiled.dom\", \"language\": "
           "\"english\", \"morvik\": \"%s\"}",
           h.domain_folder, scratch, morvik);
  snprintf(h.folder_load_options, sizeof h.folder_load_options,
           "{\"cache\": false, \"language\": \"english\"}");
  snprintf(path, sizeof path, "%s/english.tokenizer", morvik);
  snprintf(h.tokenizer_rules, sizeof h.tokenizer_rules, "%s/english.tokenizer", scratch);
  copy_file(path, h.tokenizer_rules);

  clear();
  CHECK(zel_api_add_logger(4096, "error", log_nothing), "a logger");
  snprintf(options, sizeof options, "{\"morvik\": \"%s\"}", morvik);
  h.engine = zel_api_get_engine(options, strlen(options), &error);
  expect_no_error("engine");
  h.analyzer = zel_api_get_analyzer(h.engine, "{\"language\":\"english\"}", 0, &error);
  expect_no_error("analyzer");
  h.result = zel_api_analyze_document(h.analyzer, kDocument, strlen(kDocument),
                                      "{\"id\":\"held-1\"}", 0, &error);
  expect_no_error("result");
  h.profiled = zel_api_analyze_document(h.analyzer, kDocument, strlen(kDocument),
                                        "{\"profiler\":true}", 0, &error);
  expect_no_error("profiled result");
  h.domain = zel_api_load_domain(h.engine, "demo", NULL, 0, &error);
  expect_no_error("domain");
  zel_api_domain_process(h.domain, h.profiled, &error);
  expect_no_error("profiled domain run");
  h.filter = zel_api_create_filter("Person|City|Sentence", 20, &error);
  expect_no_error("filter");
  h.lid = zel_api_get_lid_engine(h.engine, "{}", 2, &error);
  expect_no_error("language identifier");
  h.section = zel_api_language_identification_section(h.lid, kDocument, strlen(kDocument), &error);
  expect_no_error("section result");
  if (h.engine == NULL || h.analyzer == NULL || h.result == NULL || h.profiled == NULL ||
      h.domain == NULL || h.filter == NULL || h.lid == NULL || h.section == NULL) {
    exit(1);
  }
}

int main(int argc, char** argv) {
  size_t t;
  size_t s;
  if (argc != 3) {
    fprintf(stderr, "usage: text_lifetime_c_host MORVIK SCRATCH\n");
    return 2;
  }
  set_up(argv[1], argv[2]);

  for (t = 0; t < sizeof texts / sizeof *texts; ++t) {
    size_t length = 0;
    const char* text;
    char* copy;
    clear();
    text = texts[t].get(&length);
    expect_no_error(texts[t].function);
    CHECK(text != NULL && strlen(text) == length, texts[t].function);
    if (text == NULL) continue;
    CHECK((length == 0) == (texts[t].empty != 0), texts[t].function);
    copy = malloc(length + 1);
    if (copy == NULL) return 1;
    memcpy(copy, text, length + 1);
    for (s = 0; s < sizeof steps / sizeof *steps; ++s) {
      if (strcmp(steps[s].function, texts[t].function) == 0) continue;
      clear();
      steps[s].run();
      expect_no_error(steps[s].function);
      if (memcmp(text, copy, length + 1) == 0) continue;
      fprintf(stderr, "the text of %s changed under %s\n", texts[t].function, steps[s].function);
      ++failures;
      /* Taken again, to go on with the calls after this one. */
      free(copy);
      text = texts[t].get(&length);
      copy = malloc(length + 1);
      if (text == NULL || copy == NULL) return 1;
      memcpy(copy, text, length + 1);
    }
    free(copy);
  }

  release(h.section);
  release(h.lid);
  release(h.filter);
  release(h.domain);
  release(h.profiled);
  release(h.result);
  release(h.analyzer);
  release(h.engine);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
