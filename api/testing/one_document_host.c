/* A host program that hands the library one document, for the memory
 * benchmark of one large document (api/kavero_analyze_benchmark.cpp).
 *
 *   one_document_host MORVIK DOMAIN TEXT_FILE
 *
 * Makes an engine on MORVIK, an English analyzer and loads DOMAIN; reads
 * TEXT_FILE into a buffer of its size; then analyses it as one document,
 * runs the domain over it and has its result JSON printed. Writes one line
 * to standard output: the growth of the peak resident memory over those
 * three calls in bytes, and their processor seconds. Exits with 1 when
 * anything fails.
 *
 * A process of its own, started afresh for every run, so that what the
 * library takes does not depend on what the benchmark's own process
 * allocated and freed before (the C library's allocator adapts its
 * thresholds to a program's past). */

#define _XOPEN_SOURCE 700

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <kavero.h>

static double seconds(const struct rusage* usage) {
  return (double)usage->ru_utime.tv_sec + (double)usage->ru_utime.tv_usec / 1e6 +
         (double)usage->ru_stime.tv_sec + (double)usage->ru_stime.tv_usec / 1e6;
}

static int fail(const char* what, const zel_exception* error) {
  fprintf(stderr, "one_document_host: %s failed: %s\n", what,
          error != NULL ? error->message : "");
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: one_document_host MORVIK DOMAIN TEXT_FILE\n");
    return 1;
  }
  FILE* file = fopen(argv[3], "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0) return fail("opening the text", NULL);
  const long size = ftell(file);
  if (size <= 0 || fseek(file, 0, SEEK_SET) != 0) return fail("sizing the text", NULL);
  char* text = malloc((size_t)size);
  if (text == NULL || fread(text, 1, (size_t)size, file) != (size_t)size) {
    return fail("reading the text", NULL);
  }
  fclose(file);

  zel_exception error;
  memset(&error, 0, sizeof error);
  char options[8192];
  snprintf(options, sizeof options, "{\"morvik\":\"%s\",\"root_path\":\"%s/..\"}", argv[1],
           argv[1]);
  zel_object* engine = zel_api_get_engine(options, strlen(options), &error);
  if (engine == NULL) return fail("making the engine", &error);
  const char* language = "{\"language\":\"english\"}";
  zel_object* analyzer = zel_api_get_analyzer(engine, language, strlen(language), &error);
  if (analyzer == NULL) return fail("making the analyzer", &error);
  zel_object* domain = zel_api_load_domain(engine, argv[2], NULL, 0, &error);
  if (domain == NULL) return fail("loading the domain", &error);

  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  zel_object* result = zel_api_analyze_document(analyzer, text, (size_t)size, NULL, 0, &error);
  if (result == NULL) return fail("analysing the document", &error);
  if (zel_api_domain_process(domain, result, &error) == NULL) return fail("the domain", &error);
  size_t length = 0;
  if (zel_api_get_result_json_buffer(result, &length, &error) == NULL || length == 0) {
    return fail("printing the result", &error);
  }
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  printf("%lld %.6f\n", (long long)(after.ru_maxrss - before.ru_maxrss) * 1024,
         seconds(&after) - seconds(&before));
  return 0;
}
