/*
 * Maps each agent's raw value to its latest InstallRecord and keeps that map as one JSON object
 * under "records" in the installs file.
 */
#include "setup/InstallManifest.h"

#include "model/Paths.h"

namespace brask {

const InstallRecord* InstallManifest::record(Agent agent) const {
    auto it = records.find(std::string(rawValue(agent)));
    return it == records.end() ? nullptr : &it->second;
}

InstallManifest InstallManifest::load() {
    // A missing or unparsable file gives JSONFile::read no value, so the result falls back to an
    // empty manifest.
    return JSONFile::read<InstallManifest>(Paths::installsFile()).value_or(InstallManifest{});
}

void InstallManifest::save() const { JSONFile::write(*this, Paths::installsFile()); }

json InstallManifest::toJSON() const {
    json list = json::object();
    for (const auto& [key, record] : records) list[key] = record.toJSON();
    return json{{"records", list}};
}

std::optional<InstallManifest> InstallManifest::fromJSON(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find("records");
    if (it == value.end() || !it->is_object()) return std::nullopt;
    InstallManifest manifest;
    for (const auto& [key, element] : it->items()) {
        auto record = InstallRecord::fromJSON(element);
        // One bad record rejects the whole manifest rather than dropping just that entry.
        if (!record) return std::nullopt;
        manifest.records.emplace(key, std::move(*record));
    }
    return manifest;
}

}  // namespace brask
