#pragma once
// Every shader of a mounted Quake III game in one table keyed by the
// shader's lower-case name: all "scripts/*.shader" files read in ascending
// key order, the later definition of a name replacing the earlier one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zemt-bake/archive/vfs.hpp"
#include "zemt-bake/ir/scene_text.hpp"
#include "zemt-bake/q3/shader.hpp"

namespace zemt::bake::q3 {

struct ShaderTable {
    std::vector<std::string> scripts;  // keys of the scripts read, in reading order
    std::unordered_map<std::string, Q3Shader> shaders;
    // How many names the scripts define, kept in `shaders` or not.
    std::size_t defined = 0;
};

// Never fails: a script no layer can supply is skipped.
ShaderTable load_shader_table(const Pk3Vfs& vfs);
// The same table holding only the shaders of the given lower-case names (a
// map's lump names): every lookup of one of them answers as in the whole
// table, and `defined` still counts every name the scripts define.
ShaderTable load_shader_table(const Pk3Vfs& vfs, const std::unordered_set<std::string>& wanted);
// Every script of the file set read and tokenized, in ascending key order;
// null where no layer can supply the script. Each script's bytes, text,
// kept comment pieces and token list are held from the memory plan while
// its tokens live; a script the plan refuses leaves no scripts and the
// refusal (of the first such script in key order) in `refused`.
struct ShaderScripts {
    std::vector<std::string> keys;
    std::vector<std::unique_ptr<ShaderTokens>> scripts;
    // Per key, the most of the memory plan its read held at once.
    std::vector<std::uint64_t> peaks;
    std::optional<platform::Error> refused;
};
// Reads and tokenizes the scripts on the pool (what the table needs before
// it knows which names are wanted). Whatever the thread count, the plan
// refuses them as it refuses them read one after another in key order.
ShaderScripts read_shader_scripts(const Pk3Vfs& vfs);
// Whether scripts read beside other work pass the memory plan as they pass
// it read one after another in key order beside what the process holds now
// besides them: each at the most its read held, beside the shares of those
// before it.
bool scripts_fit_in_order(const ShaderScripts& scripts);
// load_shader_table(vfs, wanted) from scripts read before.
ShaderTable load_shader_table(const ShaderScripts& scripts, const std::unordered_set<std::string>& wanted);
// The shader of the name in ASCII lower case (nothing else is normalised),
// or null.
const Q3Shader* find_shader(const ShaderTable& table, std::string_view name);

// ASCII letters in lower case (the scene readers' shared helper).
using zemt::bake::ascii_lower;

}  // namespace zemt::bake::q3
