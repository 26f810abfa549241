/*
 * Finds the root volume's name, capacity and free space by trying three sources in turn, then
 * writes the result as JSON. startup_volumes runs an osascript JavaScript probe first. Only if
 * that gives nothing does it run diskutil's plist output, and after that it falls back to the list
 * of local mounted volumes. Each source has its own parser, which returns nullopt when the output
 * lacks what it needs. Used bytes are always total minus free through the saturating subtraction.
 */
#include "system/startup_volume.hpp"

#include <nlohmann/json.hpp>

#include <optional>

#include "process/child_process.hpp"
#include "storage/json_file.hpp"
#include "support/saturating.hpp"
#include "support/system_programs.hpp"
#include "support/utf8_text.hpp"
#include "system/property_list.hpp"

namespace bw {
namespace {

// Used when a source gives no string name; the script carries the same literal inside it, so both
// paths name an unnamed volume alike.
constexpr std::string_view kDefaultVolumeName = "Macintosh HD";

// Asks Foundation for the root volume's capacity, space for important use and name; the last
// expression's value is what osascript prints.
constexpr std::string_view kRootVolumeScript = R"(ObjC.import("Foundation");
const url = $.NSURL.fileURLWithPath("/");
function resource(key) {
  const value = Ref();
  url.getResourceValueForKeyError(value, $(key), null);
  return ObjC.unwrap(value[0]);
}
const total = resource("NSURLVolumeTotalCapacityKey");
const free = resource("NSURLVolumeAvailableCapacityForImportantUsageKey");
const name = resource("NSURLVolumeNameKey");
JSON.stringify({total: total, free: free, name: name === undefined ? "Macintosh HD" : String(name)});)";

// The mount is always "/". A free figure above total gives used bytes through sat_sub rather than
// a wrapped-around plain subtraction.
VolumeInfo root_volume(std::string name, std::uint64_t total, std::uint64_t free) {
  return VolumeInfo{std::move(name), "/", total, sat_sub(total, free), free};
}

// Runs a volume probe program; when the absolute path cannot be started, once more by its
// bare name on PATH. Output only from a run that exited with 0.
std::optional<std::string> probe_output(SystemProgram program, std::string_view bare_name,
                                        std::vector<std::string> args) {
  ProcessSpec spec{system_program_path(program), std::move(args)};
  spec.own_group = true;
  auto output = run_process(spec);
  // The bare name is tried only when the absolute path produced no output at all; a run that
  // started and then failed is not retried.
  if (!output) {
    spec.program = std::string(bare_name);
    output = run_process(spec);
  }
  // A nonzero exit discards the output even if stdout has text, so a half-finished probe never
  // reaches a parser.
  if (!output || !output->status.success()) return std::nullopt;
  return std::move(output->stdout_text);
}

}  // namespace

// The text is decoded lossily before it is split. Only the first line starting with '{' decides
// the result: if that line is not a strict JSON object, later lines are not tried. For example,
// {"total":500,"free":200,"name":"Data"} gives name Data, used 300, free 200.
std::optional<VolumeInfo> volume_from_script_output(std::string_view stdout_text) {
  const std::string text = lossy_utf8(stdout_text);
  for (const std::string_view line : text_lines(text)) {
    // Any other lines around the JSON are skipped.
    if (!trim_space(line).starts_with('{')) continue;
    const std::optional<nlohmann::ordered_json> parsed = parse_json_strict(line);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::ordered_json& value = *parsed;
    const auto total = value.find("total");
    const auto free = value.find("free");
    // Negative, fractional or string numbers fail is_number_unsigned, and a total of 0 is rejected
    // as no volume.
    if (total == value.end() || free == value.end() || !total->is_number_unsigned() ||
        !free->is_number_unsigned() || total->get<std::uint64_t>() == 0) {
      return std::nullopt;
    }
    const auto name = value.find("name");
    return root_volume(name != value.end() && name->is_string() ? name->get<std::string>()
                                                                : std::string(kDefaultVolumeName),
                       total->get<std::uint64_t>(), free->get<std::uint64_t>());
  }
  return std::nullopt;
}

// The top level must be a dict. Capacity prefers APFSContainerSize and falls back to TotalSize. A
// missing APFSContainerFree counts as 0 free, so TotalSize 1000 alone gives used 1000 and free 0.
std::optional<VolumeInfo> volume_from_diskutil_plist(std::string_view stdout_text) {
  const std::optional<PlistValue> plist = parse_xml_plist(stdout_text);
  if (!plist || plist->kind != PlistValue::Kind::dict) return std::nullopt;
  // Gives nullopt for an absent key, or whenever as_unsigned rejects the value (not an integer, or
  // outside 0 to 2^64-1).
  auto unsigned_at = [&](std::string_view key) -> std::optional<std::uint64_t> {
    const PlistValue* value = plist->find(key);
    return value == nullptr ? std::nullopt : value->as_unsigned();
  };
  std::optional<std::uint64_t> capacity = unsigned_at("APFSContainerSize");
  if (!capacity) capacity = unsigned_at("TotalSize");
  if (!capacity) return std::nullopt;
  const std::uint64_t free = unsigned_at("APFSContainerFree").value_or(0);
  const PlistValue* name = plist->find("VolumeName");
  return root_volume(name != nullptr && name->kind == PlistValue::Kind::string
                         ? name->text
                         : std::string(kDefaultVolumeName),
                     *capacity, free);
}

// Prefers the entry mounted at "/" and otherwise takes the first entry. An empty name becomes the
// mount's last component, or the whole mount when that component is empty: a nameless "/" is named
// "/".
std::optional<VolumeInfo> volume_from_mounted(const std::vector<MountedVolume>& volumes) {
  if (volumes.empty()) return std::nullopt;
  const MountedVolume* chosen = &volumes.front();
  for (const MountedVolume& volume : volumes) {
    if (volume.mount == "/") {
      chosen = &volume;
      break;
    }
  }
  std::string name = lossy_utf8(chosen->name);
  if (name.empty()) {
    const std::filesystem::path last = chosen->mount.filename();
    name = path_text(last.empty() ? chosen->mount : last);
  }
  return VolumeInfo{std::move(name), path_text(chosen->mount), chosen->total_bytes,
                    sat_sub(chosen->total_bytes, chosen->available_bytes), chosen->available_bytes};
}

// Output that runs but cannot be parsed falls through to the next source just as a failed run
// does.
std::vector<VolumeInfo> startup_volumes() {
  std::optional<VolumeInfo> volume;
  if (auto out = probe_output(SystemProgram::osascript, "osascript",
                              {"-l", "JavaScript", "-e", std::string(kRootVolumeScript)})) {
    volume = volume_from_script_output(*out);
  }
  if (!volume) {
    if (auto out = probe_output(SystemProgram::diskutil, "diskutil", {"info", "-plist", "/"})) {
      volume = volume_from_diskutil_plist(*out);
    }
  }
  if (!volume) volume = volume_from_mounted(list_local_volumes());
  if (!volume) return {};
  return {std::move(*volume)};
}

std::string volumes_json(const std::vector<VolumeInfo>& volumes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const VolumeInfo& volume : volumes) {
    nlohmann::ordered_json item;
    item["name"] = volume.name;
    item["mount"] = volume.mount;
    item["total_bytes"] = volume.total_bytes;
    item["used_bytes"] = volume.used_bytes;
    item["free_bytes"] = volume.free_bytes;
    list.push_back(std::move(item));
  }
  // Compact output; the replace handler puts U+FFFD in place of invalid UTF-8 in a name or mount
  // instead of throwing.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace bw
