#pragma once
// Tree forms shared between the record writers of this library.

#include "zemt-proto/json.hpp"
#include "zemt-proto/records.hpp"

namespace zemt::proto {

JsonValue options_patch_value(const OptionsPatch& p);
JsonValue bake_job_value(const BakeJob& job);

}  // namespace zemt::proto
