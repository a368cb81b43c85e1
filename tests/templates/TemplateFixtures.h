#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "templates/PlateTemplates.h"

namespace ORVEX2::testing_fixtures {

using nlohmann::json;

// A template object with "#" in every free slot, one height class and no gap
// classes; tests overwrite what they look at.
inline json templateJson(const std::string& name, const std::string& structure, int lines = 1) {
    const std::string filler(structure.size(), '1');
    return {{"name", name},        {"alphabet", "L"},     {"lines", lines},
            {"struct", structure}, {"alignment", filler}, {"mandatory", std::string(structure.size(), '#')},
            {"height", filler},    {"heights", {1.0}},    {"Block2Size", 0},
            {"type_left_sign", 0}, {"prob", 1.0}};
}

// The template object with key set to value.
inline json withKey(json item, const std::string& key, const json& value) {
    item[key] = value;
    return item;
}

// A document of the given zones; every zone's templates go into its base
// tree, one-line ones into lines1 and two-line ones into lines2.
inline json documentJson(const std::vector<std::pair<std::string, std::vector<json>>>& zones) {
    json document = {{"versiontemplates", 4},
                     {"usefeatures", 0},
                     {"zones", json::array()},
                     {"alphabets", {"L"}},
                     {"alphabetsinfo", {{"L", "ABEKMHOPCTYX"}}}};
    for (const auto& [zone, items] : zones) {
        document["zones"].push_back(zone);
        document[zone] = items;
        json tree = {{"base", {{"lines1", json::array()}, {"lines2", json::array()}}},
                     {"inverted", {{"lines1", json::array()}, {"lines2", json::array()}}}};
        for (const json& item : items) {
            tree["base"][item["lines"] == 2 ? "lines2" : "lines1"].push_back(item["name"]);
        }
        document[zone + "tree"] = tree;
    }
    return document;
}

// A store read from the text, with everything it wrote to stderr.
struct LoadedStore {
    std::unique_ptr<PlateTemplates> store;
    std::string messages;
};

inline LoadedStore loadText(const std::string& text) {
    ::testing::internal::CaptureStderr();
    auto store = std::make_unique<PlateTemplates>(templatesFromText, text);
    return {std::move(store), ::testing::internal::GetCapturedStderr()};
}

inline LoadedStore loadDocument(const json& document) { return loadText(document.dump()); }

// One symbol box of height h at x with width w on the given line.
inline SymbolCand symbolBox(int x, int w, int h, int lineKey = 0) {
    SymbolCand box;
    box.x = x;
    box.y = 0;
    box.w = w;
    box.h = h;
    box.x2 = x + w;
    box.y2 = h;
    box.lineKey = lineKey;
    return box;
}

// count boxes of equal height, 10 px wide, 5 px apart.
inline std::vector<SymbolCand> symbolRow(int count, int lineKey = 0, int startX = 0) {
    std::vector<SymbolCand> boxes;
    for (int i = 0; i < count; ++i) {
        boxes.push_back(symbolBox(startX + 15 * i, 10, 40, lineKey));
    }
    return boxes;
}

}  // namespace ORVEX2::testing_fixtures
