/* The public C interface of libkavero.so.
 *
 * A plain C header, usable from C and C++. Every function it declares is
 * exported from the shared library with C linkage; nothing else is. */

#ifndef KAVERO_API_KAVERO_H_
#define KAVERO_API_KAVERO_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "zel_object.h"

/* Marks a function that the shared library exports. */
#define ZEL_API_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Errors ----
 *
 * The error record that ends the argument list of a function that can fail.
 * The caller sets `code` to 0 before the call; the function writes the
 * record only when it fails: `code` tells the kind of failure and `message`
 * holds its text, NUL-terminated and cut to fit (at most 1023 bytes, cut
 * at a UTF-8 character boundary).
 *
 * Codes: 1 an error of the library, 2 any other failure, 3 a runtime error,
 * 4 a logic error, 5 an error whose message is a JSON object text. A
 * failure of no standard kind is reported with code 2. */

typedef struct zel_exception {
  int32_t code;
  char message[1024];
} zel_exception;

/* ---- Handles ----
 *
 * Engines, analyzers, results, domains, language identifiers, section
 * results and filters reach the host as pointers to zel_object
 * (zel_object.h). A new handle has one reference and belongs to the caller;
 * zel_api_dec_ref releases it, and the call that takes away its last
 * reference deletes it. A handle keeps what it was made from alive, so
 * handles may be released in any order:
 *   - an analyzer, a domain: their engine;
 *   - a result: its analyzer (and so the engine);
 *   - a language identifier: the engine's language-identification data and
 *     its options, not the engine itself, which may be released before it;
 *   - a section result: its own text only; the language identifier that
 *     made it may be released before it;
 *   - a filter: its names; it is made from no other handle.
 *
 * Every handle knows its kind: engine, analyzer, result, domain, language
 * identifier, section result or filter. Every function checks the handles
 * it is given and answers a null handle ("Engine has not been
 * initialized." and its likes), a handle of another kind ("Not an engine
 * handle: a result handle was given.") and a released handle with code 1
 * and its failure value, never by following it. (Using a released handle
 * is still an error of the host: it is caught as long as its memory was not
 * handed out again.)
 *
 * Every function below takes its error record last. The failure value is
 * given with each function: 0, false, NULL or, for zel_api_get_byte_offset,
 * 0xFFFFFFFF. A NULL text with a non-zero length, and a NULL buffer where a
 * text is to be written, fail with code 4. Option texts are JSON objects,
 * read up to their terminating NUL (the length that goes with them is not
 * read); NULL or "" is an empty set. A text that is no valid JSON, valid
 * JSON but no object ("[1,2]", "42"), or nested deeper than 256 levels of
 * arrays and objects fails with code 1. */

/* ---- Texts and pointers ----
 *
 * Every text a function returns belongs to the library; the host never
 * frees it. How long it lives is one of these, named with each function:
 *
 * Held by a handle: zel_api_get_result_json_buffer,
 * zel_api_get_result_json_metadata_buffer,
 * zel_api_get_result_language_buffer and zel_api_get_profiling_json_buffer
 * (held by the result). The text stays valid, and unchanged, until the next
 * call of the same function on the same handle, or the handle's release.
 * No other call ends or changes it: running a domain or a filter over the
 * result, adding concepts, analysing it again or asking for its other texts
 * leave it as it was (the next call of the function shows what changed).
 * zel_api_domain_info (held by the domain) and
 * zel_api_language_identification_section_json (held by the section
 * result) never change: their text lives as long as the handle.
 *
 * Per thread: zel_api_engine_info, zel_api_engine_languages,
 * zel_api_language_longname, zel_api_get_internal_result_json_buffer,
 * zel_api_get_result_id_buffer, zel_api_filter_info,
 * zel_api_expand_pipeline and zel_api_compile_domain. Each function has a
 * text of its own for each thread. It stays valid, and unchanged, until the
 * same thread calls the same function again, on any handle (the internal
 * JSON of one result replaces the text returned for another result on that
 * thread), and at most until the thread ends. No other call ends or changes
 * it, and no call on another thread touches it: in particular a domain
 * folder that zel_api_load_domain compiles leaves the thread's compile
 * report as it was.
 *
 * Static: zel_api_level_name, the empty text of
 * zel_api_get_profiling_json_buffer for a result without a profile, and
 * the empty text that zel_api_domain_info returns on failure.
 *
 * Pointers into a result: the annotation list of
 * zel_api_get_result_annotations lives as long as the result. A concept
 * that zel_api_get_concept or zel_api_add_concept returns lives until the
 * result is released or a call runs analysis or rules over it again
 * (zel_api_analyze_result, zel_api_domain_process), which may delete
 * concepts; zel_api_filter_process, zel_api_add_concept,
 * zel_api_remove_pos and the calls that read texts delete none. */

/* ---- Threads ----
 *
 * Every function may be called from any thread, and from many threads at
 * once, within these rules for the handles it is given:
 *
 * Engines, analyzers, domains, filters and language identifiers may be
 * shared. Any number of threads may use one such handle at the same time,
 * and a handle made on one thread may be used on any other: none of them
 * changes once made, and the engine guards its caches of languages and
 * domains itself. So many threads may analyse with one analyzer and run
 * one domain handle over their own results, while other threads make
 * analyzers, load domains, release or purge the engine's cached domains
 * and languages (zel_api_engine_release_domain,
 * zel_api_engine_purge_domains) or compile the domain again, in this
 * process or another: a domain handle runs the compiled domain it loaded
 * until it is released, and only a later zel_api_load_domain reads the new
 * one. Compilations of one output, from threads or processes, take turns;
 * compilations of different outputs run side by side.
 *
 * A result or a section result is used by one thread at a time. Reading a
 * result's texts fills texts the result holds, and running a domain or a
 * filter over it, adding or reading concepts and analysing it again change
 * it, so no two threads may call functions on the same result at once. A
 * result may be handed to another thread, which may go on with it and
 * release it, when the host orders the first thread's last call before the
 * second thread's first (as a mutex or a queue between them does).
 *
 * References: zel_api_add_ref and zel_api_dec_ref may be called on any
 * handle from any thread at any time. A thread that uses a handle must hold
 * a reference to it for as long as it does: the release of the last
 * reference deletes the handle at once, and another thread's call on it
 * then is the host's error (like any use of a released handle). Releasing
 * a handle that others are made from is safe while those are used: an
 * analyzer or domain holds its engine, and a result its analyzer.
 *
 * Texts: a text held by a handle is part of it (a result's texts go with
 * the result when it is handed to another thread); a per-thread text
 * belongs to the calling thread and is never changed by another thread's
 * calls (see "Texts and pointers").
 *
 * Calls without a handle, and calls beside analysis:
 *   - zel_api_add_logger and zel_api_set_logger may be called while other
 *     threads log: a message logged at the moment of the change reaches
 *     the logger at its old level or at its new one, and a logger once
 *     added stays for the life of the process.
 *   - zel_api_engine_init_plugins may be called while other threads analyse
 *     and run domains with the engine: it calls the plugins' warm-up
 *     function through the engine (loading its plugin), as a document's
 *     plugin calls do. What a plugin does at the same time as its other
 *     calls is the plugin's own affair.
 *   - zel_api_compile_tokenizer_file may be called by several threads or
 *     processes on one rule file: each writes the cache file under a name
 *     of its own and renames it into place, so the cache file is always a
 *     whole one, and the last to finish leaves its own.
 *   - zel_api_get_domain_concept_list and zel_api_get_domain_concepts read
 *     the compiled domain file as it stands, also while it is compiled
 *     again: the file before or the file after the compilation, never a
 *     part of one (a compilation writes a new file and renames it over the
 *     old one).
 *   - zel_api_compile_domain, zel_api_is_valid_version_format,
 *     zel_api_expand_pipeline, zel_api_language_longname and
 *     zel_api_level_name may be called from any thread at any time.
 *
 * Memory per thread: besides what the handles hold, each thread that
 * analyses and runs domains keeps caches of its own (see README.md: the
 * token encoders of the last four domains it ran, at most 8 MB each, and
 * its emptied work lists) and the per-thread texts it was handed last (the
 * internal JSON of a large document stays until the thread's next call of
 * zel_api_get_internal_result_json_buffer), and the C library's allocator
 * keeps an arena for it. Measured with the sample domain
 * (BM_MemoryPerThread in api/host_threads_benchmark.cpp, release build, 1,
 * 4 and 12 threads), a live thread adds about 0.15 MB of resident memory
 * when its documents are short (150 bytes) and about 12 MB when they are
 * 45 KB long: the figure grows with the length of the documents the thread
 * analyses. When the thread ends, all but about 0.1 MB of it is given
 * back. */

/* Returns the handle; adds no reference. NULL for NULL. */
ZEL_API_EXPORT zel_object* zel_api_construct(zel_object* handle, zel_exception* error);
/* Adds one reference; returns the count before. A NULL handle does
 * nothing and gives 0. */
ZEL_API_EXPORT uint32_t zel_api_add_ref(zel_object* handle, zel_exception* error);
/* Removes one reference; returns the count left. At 0 the handle is
 * deleted. A NULL handle does nothing and gives 0. These three write the
 * record only for a handle that carries no kind (released, or not made by
 * the library): code 1, and 0 or NULL. */
ZEL_API_EXPORT uint32_t zel_api_dec_ref(zel_object* handle, zel_exception* error);

/* ---- Engines ---- */

/* A new engine of the options ("root_path", "morvik", ...). */
ZEL_API_EXPORT zel_object* zel_api_get_engine(const char* options, size_t options_length,
                                              zel_exception* error);
/* Copies the engine property `name` into `buffer` as strncpy does (a value
 * as long as the buffer or longer is cut and not terminated); returns the
 * value's full length. */
ZEL_API_EXPORT size_t zel_api_engine_property(zel_object* engine, const char* name,
                                              size_t name_length, char* buffer,
                                              size_t buffer_length, zel_exception* error);
ZEL_API_EXPORT bool zel_api_engine_release_domain(zel_object* engine, const char* name,
                                                  size_t name_length, zel_exception* error);
/* Drops cached languages and domains at once by a purge configuration, a
 * JSON object such as {"languages": {"top": 2}, "domains": {"life_time":
 * 300}}: "top" keeps that many most recently used entries, "life_time"
 * drops those unused for that many seconds. Both are read as unsigned
 * 32-bit numbers: a fraction is cut towards zero (2.9 keeps 2) and a
 * negative number wraps (-1 keeps everything); a value that is no number,
 * or one outside -2147483648 to 4294967295, fails with code 1 naming the
 * option, and nothing is dropped. "", null and [] purge nothing. */
ZEL_API_EXPORT bool zel_api_engine_purge_domains(zel_object* engine, const char* options,
                                                 size_t options_length, zel_exception* error);
ZEL_API_EXPORT void zel_api_engine_init_plugins(zel_object* engine, zel_exception* error);
/* The engine's description as JSON; a per-thread text, valid until the
 * thread's next call of this function. */
ZEL_API_EXPORT const char* zel_api_engine_info(zel_object* engine, size_t* length,
                                               zel_exception* error);
/* The languages of the engine's resource folders as JSON; per-thread. */
ZEL_API_EXPORT const char* zel_api_engine_languages(zel_object* engine, size_t* length,
                                                    zel_exception* error);
/* The long name of a language code or name; per-thread. */
ZEL_API_EXPORT const char* zel_api_language_longname(const char* language,
                                                     zel_exception* error);

/* ---- Analyzers ---- */

/* A new analyzer of the engine for the options (at least "language"). A
 * value that its option cannot read ("disambiguate": "TRUE", "input_type":
 * "xml") fails the call with a record that names the option; README.md
 * lists the options of analyzers and documents and what each takes. */
ZEL_API_EXPORT zel_object* zel_api_get_analyzer(zel_object* engine, const char* options,
                                                size_t options_length, zel_exception* error);
/* Copies the analyzer's file name after a size probe: with *size less than
 * the name's length L, sets *size to L and returns 0; otherwise writes the
 * L bytes and a NUL (the buffer needs L + 1 bytes), sets *size to L and
 * returns 1. */
ZEL_API_EXPORT int zel_api_analyze_filename(zel_object* analyzer, char* buffer, size_t* size,
                                            zel_exception* error);
/* A new result: the document `text` of `length` bytes analysed with the
 * analyzer and the document options (such as "id", "input_type"), which
 * take the analyzer's keys and are read first; a value that its option
 * cannot read fails the call as zel_api_get_analyzer does. */
ZEL_API_EXPORT zel_object* zel_api_analyze_document(zel_object* analyzer, const char* text,
                                                    size_t length, const char* options,
                                                    size_t options_length,
                                                    zel_exception* error);
/* Analyses the result's annotations again; returns the result. */
ZEL_API_EXPORT zel_object* zel_api_analyze_result(zel_object* analyzer, zel_object* result,
                                                  zel_exception* error);

/* ---- Domains ---- */

/* A new domain handle: the named domain and the domains it depends on. */
ZEL_API_EXPORT zel_object* zel_api_load_domain(zel_object* engine, const char* name,
                                               const char* options, size_t options_length,
                                               zel_exception* error);
/* The database file of the domain, copied as zel_api_analyze_filename does. */
ZEL_API_EXPORT int zel_api_domain_filename(zel_object* domain, char* buffer, size_t* size,
                                           zel_exception* error);
/* Runs the domain over the result; returns the result. */
ZEL_API_EXPORT zel_object* zel_api_domain_process(zel_object* domain, zel_object* result,
                                                  zel_exception* error);
/* The domain's information as compact JSON, with "dom"."run_order" the
 * database files in running order. Held by the domain while it lives (the
 * same text for every call and every thread); the empty text on
 * failure. */
ZEL_API_EXPORT const char* zel_api_domain_info(zel_object* domain, zel_exception* error);
/* The concepts of the compiled domain `name` (a ".dom" path or a name looked
 * for in the resource folders), in byte order. The comma form writes
 * "A,B"; the JSON form an array of strings, names escaped. *size counts
 * the whole buffer: when the text and its terminator fit (N, the bytes
 * written, is less than *size) the text is written, *size set to its length
 * and 1 returned; otherwise *size is set to N + 1 and 0 returned. A null
 * size returns 0; a null buffer where the text would be written fails with
 * code 4. */
ZEL_API_EXPORT int zel_api_get_domain_concept_list(const char* name, char* buffer, int* size,
                                                   zel_exception* error);
ZEL_API_EXPORT int zel_api_get_domain_concepts(const char* name, char* buffer, int* size,
                                               zel_exception* error);

/* ---- Compilation ---- */

/* Compiles the domain the compile options describe; returns the
 * compile-result JSON, a per-thread text: valid until the thread's next
 * call of this function (the compilations that loads run leave it).
 * Diagnostics are inside that text; NULL when the compilation fails with a
 * runtime error (code 3), or when the options are not an option text as
 * above (code 1). */
ZEL_API_EXPORT const char* zel_api_compile_domain(const char* options, size_t options_length,
                                                  zel_exception* error);
/* Compiles the tokenizer rule file into its "_cache" file beside it. */
ZEL_API_EXPORT void zel_api_compile_tokenizer_file(const char* path, zel_exception* error);

/* ---- Language identification ---- */

/* A new language identifier of the engine for the options. */
ZEL_API_EXPORT zel_object* zel_api_get_lid_engine(zel_object* engine, const char* options,
                                                  size_t options_length, zel_exception* error);
/* The language of the text, copied as strncpy does into the buffer of
 * `buffer_length` bytes (not terminated when it does not fit); returns the
 * answer's full length, 0 on failure. */
ZEL_API_EXPORT size_t zel_api_language_identification(zel_object* lid, const char* text,
                                                      size_t length, char* buffer,
                                                      size_t buffer_length,
                                                      zel_exception* error);
/* A new section result: the text's sections of one language each. */
ZEL_API_EXPORT zel_object* zel_api_language_identification_section(zel_object* lid,
                                                                   const char* text,
                                                                   size_t length,
                                                                   zel_exception* error);
/* The JSON text of a section result; valid while the handle lives. For a
 * handle that is no section result: the empty text and code 1. */
ZEL_API_EXPORT const char* zel_api_language_identification_section_json(zel_object* section,
                                                                        zel_exception* error);

/* ---- Output filters ----
 *
 * A filter names the concepts a result shows, separated by "|" (or "," when
 * the text holds no "|"); an empty text accepts every concept. */

/* A new filter of the text. */
ZEL_API_EXPORT zel_object* zel_api_create_filter(const char* text, size_t length,
                                                 zel_exception* error);
/* Hides from the result every concept the filter does not accept (a null
 * filter changes nothing; a null result fails with code 1); returns the
 * result. */
ZEL_API_EXPORT zel_object* zel_api_filter_process(zel_object* filter, zel_object* result,
                                                  zel_exception* error);
/* The filter's names joined by "|"; a per-thread text. */
ZEL_API_EXPORT const char* zel_api_filter_info(zel_object* filter, size_t* length,
                                               zel_exception* error);

/* ---- Versions and pipelines ---- */

/* True for "latest", "dev" and one to three dot-separated numbers. */
ZEL_API_EXPORT bool zel_api_is_valid_version_format(const char* text, size_t length,
                                                    zel_exception* error);
/* The expansion of a pipeline description as JSON, searched in the folders
 * of `folders` (separated by ":", empty parts dropped); a per-thread text.
 * On failure the empty text, the record holding code 5 and a JSON error
 * object for an expansion error. */
ZEL_API_EXPORT const char* zel_api_expand_pipeline(const char* pipeline, size_t pipeline_length,
                                                   const char* folders, size_t folders_length,
                                                   bool allow_files, bool allow_dev,
                                                   const char* language, size_t language_length,
                                                   zel_exception* error);

/* ---- Results ----
 *
 * Texts held by the result stay valid until the next call of the same
 * function on it, or its release; per-thread texts until the thread's next
 * call of the same function, on any result ("Texts and pointers"). */

/* The result JSON; held by the result. */
ZEL_API_EXPORT const char* zel_api_get_result_json_buffer(zel_object* result, size_t* length,
                                                          zel_exception* error);
/* The document's metadata as JSON ("{}" for none); held by the result. */
ZEL_API_EXPORT const char* zel_api_get_result_json_metadata_buffer(zel_object* result,
                                                                   size_t* length,
                                                                   zel_exception* error);
/* Every token and concept with the concepts' flags, and the lookup
 * streams; per-thread: the next call on this thread, for any result,
 * replaces it. */
ZEL_API_EXPORT const char* zel_api_get_internal_result_json_buffer(zel_object* result,
                                                                   size_t* length,
                                                                   zel_exception* error);
/* The rule profile of a result made with the option "profiler"; held by
 * the result. For a result without one, a static empty text (length 0). */
ZEL_API_EXPORT const char* zel_api_get_profiling_json_buffer(zel_object* result,
                                                             size_t* length,
                                                             zel_exception* error);
/* The document id; per-thread. */
ZEL_API_EXPORT const char* zel_api_get_result_id_buffer(zel_object* result, size_t* length,
                                                        zel_exception* error);
/* The document's language name; held by the result. */
ZEL_API_EXPORT const char* zel_api_get_result_language_buffer(zel_object* result,
                                                              size_t* length,
                                                              zel_exception* error);
/* The document's annotation list, an opaque pointer for the plugin
 * functions; owned by the result. */
ZEL_API_EXPORT void* zel_api_get_result_annotations(zel_object* result, zel_exception* error);
/* The byte offset of a code-point offset of a document analysed from text;
 * 0xFFFFFFFF with code 1 for a document without an offset table. */
ZEL_API_EXPORT uint32_t zel_api_get_byte_offset(zel_object* result, uint32_t offset,
                                                zel_exception* error);
/* The concept named `uri` over [begin, end) of the sentence holding begin,
 * or NULL. With `unicode` set, the offsets count code points. The concept
 * is owned by the result, until zel_api_analyze_result or
 * zel_api_domain_process on it ("Texts and pointers"). */
ZEL_API_EXPORT void* zel_api_get_concept(zel_object* result, uint32_t begin, uint32_t end,
                                         const char* uri, bool unicode, zel_exception* error);
/* Adds the concept `uri` over the tokens from the one beginning at `begin`
 * to those beginning before `end`, marked for output; the new concept or
 * NULL, owned by the result as zel_api_get_concept's is. */
ZEL_API_EXPORT void* zel_api_add_concept(zel_object* result, uint32_t begin, uint32_t end,
                                         const char* uri, bool unicode, zel_exception* error);
/* Removes every reading of part of speech `pos` from the tokens within
 * [begin, end). */
ZEL_API_EXPORT void zel_api_remove_pos(zel_object* result, uint32_t begin, uint32_t end,
                                       const char* pos, bool unicode, zel_exception* error);

/* ---- Logging ----
 *
 * The library keeps one list of loggers for the process. A logger has an id,
 * a level and a callback that receives each message's level and text (the
 * text lives until the callback returns). A message of level L from a source
 * with id C reaches every logger whose id is C and whose level value is at
 * least L. The runtime's messages have the id 256, the compiler's 4096.
 *
 * Level names: "error" (1), "info" (2), "warning" (4), "debug" (8), "trace"
 * (16), in lower case. A higher value lets more through; "info" is below
 * "warning".
 *
 * Callbacks are called on the thread that logs, so they must be safe to call
 * from any thread. Loggers may be added, and their levels set, while other
 * threads log (see "Threads"). */

typedef void (*zel_log_callback)(uint16_t level, const char* message);

/* Adds a logger with that id, level and callback. Returns false, and adds
 * nothing, when the level name is not one of the five or the callback is
 * null. */
ZEL_API_EXPORT bool zel_api_add_logger(uint16_t id, const char* level,
                                       zel_log_callback callback);

/* Sets the level of the first logger with that id. Returns false, and
 * changes nothing, when no logger has the id or the level name is not one of
 * the five. */
ZEL_API_EXPORT bool zel_api_set_logger(uint16_t id, const char* level);

/* The name of the highest level that the value lets through: "TRACE",
 * "DEBUG", "INFO", "ERROR" or "WARNING", tested in that order; the empty
 * text when the value names no level. A static text. */
ZEL_API_EXPORT const char* zel_api_level_name(const uint16_t* level);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif  /* KAVERO_API_KAVERO_H_ */
