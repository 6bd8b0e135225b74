#include "compiler/driver/incremental_base.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/scratch_folder_testutil.h"
#include "core-afst/serialization.h"

namespace zel {
namespace compiler {
namespace {

namespace fs = std::filesystem;
namespace ser = afst::serialization;
using zel::testing::ScratchFolder;

void store(const fs::path& file, const char* name, const std::string& data) {
  auto db = ser::open_file(file);
  ser::create_cbf_table(db.get());
  ser::store_binary_data(db.get(), name, std::string(), data.data(), data.size());
}

// A pair as a completed build leaves it, then changed in one way each.
TEST(IncrementalBase, WhatMakesAPairUnfit) {
  ScratchFolder folder;
  const fs::path dom = folder.path() / "d.dom";
  const fs::path twin = folder.path() / "d.dom_inc";
  const std::string file_map = R"({"0_a.kav":"/x/a.kav","a.kav_1f":"/x/a.kav"})";
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string fault;
  };
  const Case cases[] = {
      {"complete", [] {}, ""},
      {"no domain file", [&] { fs::remove(dom); }, "the domain file cannot be opened"},
      {"domain file a folder",
       [&] {
         fs::remove(dom);
         fs::create_directory(dom);
       },
       "the domain file cannot be opened"},
      {"domain file empty", [&] { fs::resize_file(dom, 0); },
       "the domain file has no version record"},
      {"domain file no database", [&] { folder.write("d.dom", std::string(5000, 'x')); },
       "the domain file is damaged"},
      {"domain file cut short", [&] { fs::resize_file(dom, fs::file_size(dom) / 2); },
       "the domain file is damaged"},
      {"empty version", [&] { store(dom, "sdk_version", ""); },
       "the domain file has no version record"},
      {"busy", [&] { store(dom, "_BUSY_", "{}"); }, "the domain file is marked as being built"},
      {"no twin", [&] { fs::remove(twin); }, "the domain file has no readable twin"},
      {"twin empty", [&] { fs::resize_file(twin, 0); }, "the twin has no readable file map"},
      {"twin cut short", [&] { fs::resize_file(twin, fs::file_size(twin) / 2); },
       "the twin is damaged"},
      {"empty file map", [&] { store(twin, "uniq_id_2_filename_map", "null"); },
       "the twin has no readable file map"},
      {"file map no json", [&] { store(twin, "uniq_id_2_filename_map", "{\"0_a"); },
       "the twin has no readable file map"},
      {"file map of numbers", [&] { store(twin, "uniq_id_2_filename_map", R"({"0_a.kav":1})"); },
       "the twin has no readable file map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(dom, ignored);
    fs::remove(twin, ignored);
    store(dom, "sdk_version", "3.1.1");
    // Enough records that half a file cuts into them.
    for (int i = 0; i < 20; ++i) store(dom, ("rule_" + std::to_string(i)).c_str(), std::string(900, 'r'));
    store(twin, "uniq_id_2_filename_map", file_map);
    for (int i = 0; i < 20; ++i) store(twin, ("hash_" + std::to_string(i)).c_str(), std::string(900, 'h'));
    c.change();
    EXPECT_EQ(incremental_base_fault(dom), c.fault);
  }
}

TEST(IncrementalBase, CompiledSourcesAreTheFileMapsPaths) {
  ScratchFolder folder;
  const fs::path twin = folder.path() / "d.dom_inc";
  EXPECT_TRUE(compiled_sources(twin).empty());
  store(twin, "uniq_id_2_filename_map",
        R"({"0_a.kav":"/x/a.kav","a.kav_1f":"/x/a.kav","1_b.kav":"/x/b.kav"})");
  EXPECT_EQ(compiled_sources(twin), (std::set<std::string>{"/x/a.kav", "/x/b.kav"}));
  store(twin, "uniq_id_2_filename_map", "not json");
  EXPECT_TRUE(compiled_sources(twin).empty());
}

}  // namespace
}  // namespace compiler
}  // namespace zel
