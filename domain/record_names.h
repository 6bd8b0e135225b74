// The names of a compiled domain's records, which the compiler writes and
// the runtime reads: one list, so the two sides cannot drift apart.

#ifndef KAVERO_DOMAIN_RECORD_NAMES_H_
#define KAVERO_DOMAIN_RECORD_NAMES_H_

namespace zel {
namespace kavero {

// In the domain file.
inline constexpr char kTokenEncoderRecord[] = "token_encoder";
inline constexpr char kTokenMapRecord[] = "uniq_token_map";
inline constexpr char kConceptMapRecord[] = "uniq_concept_map";
inline constexpr char kCaptureMapRecord[] = "uniq_capture_map";
inline constexpr char kDefinitionsRecord[] = "uniq_concept_definitions";
inline constexpr char kLexiconInfoRecord[] = "lexicon_info";
// The source numbers of the rule records (after "$DAZ:") in the order the
// sources' rules run, as a JSON array. A domain compiled without it runs
// its sources in the order of their numbers.
inline constexpr char kSourceOrderRecord[] = "source_order";

// In the domain file's twin: source number -> source file.
inline constexpr char kFileMapRecord[] = "uniq_id_2_filename_map";

// In both files of the pair: the id of the build that wrote them (a random
// UUID, new with every build), so that a domain file and a twin of
// different builds are told apart.
inline constexpr char kBuildIdRecord[] = "build_id";

// The word after the version number in the version record ("sdk_version")
// of a domain file whose compiler writes record digests
// (record_digests.h): such a domain file must carry them.
inline constexpr char kDigestsVersionMark[] = "record_digests";

}  // namespace kavero
}  // namespace zel

#endif  // KAVERO_DOMAIN_RECORD_NAMES_H_
