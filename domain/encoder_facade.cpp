#include "domain/encoder_facade.h"

#include <string_view>

#include "core-afst/serialization.h"
#include "core-afst/transducer_file.h"
#include "matcher/encoder_network.h"

namespace zel {
namespace kavero {

namespace {

// The record's transducer, null when there is no such record. A record that
// is there and cannot be read raises: a domain without its encoder would
// load and quietly match nothing.
std::shared_ptr<EncoderFacade::Transducer> read_encoder(const std::shared_ptr<sqlite3>& db,
                                                        const std::string& name) {
  namespace ser = afst::serialization;
  if (!ser::has_binary_data(db.get(), name)) return nullptr;
  const ser::BinaryData record = ser::get_binary_data(db.get(), name);
  // The encoder's labels are its own command and id codes, not keys of its
  // symbol tables (matcher/encoder_symbols.h decodes them with bounds tests).
  afst::TransducerRules rules;
  rules.symbol_tables = false;
  rules.utf8_symbols = false;
  rules.labels_in_tables = false;
  return afst::read_transducer_record(
      std::string_view(record.second.data(), record.second.size()), name, rules);
}

}  // namespace

EncoderFacade::EncoderFacade(std::shared_ptr<sqlite3> db, const std::string& name)
    : EncoderFacade(read_encoder(db, name)) {}

EncoderFacade::EncoderFacade(std::shared_ptr<Transducer> transducer)
    : fst_(std::move(transducer)) {
  if (!fst_) return;
  symbols_ = std::make_shared<const idstrm::EncoderSymbols>(*fst_);
  idstrm::SearchNetwork network = idstrm::search_network(fst_, *symbols_);
  search_fst_ = std::move(network.fst);
  search_sorted_ = network.sorted;
  search_arcs_ = std::make_shared<const idstrm::EncoderArcs>(*search_fst_, *symbols_, search_sorted_);
}

}  // namespace kavero
}  // namespace zel
