/*
 * Turns one JSON document of plate templates into vectors held by position: templates, trees and
 * zoneFeatures follow the order of zones, and the decoded alphabets follow the order of alphabets.
 * The constructors obtain the text, then parseText builds the JSON tree and parseTemplates walks
 * it: alphabets first, then zone features, then the templates of each zone, then the priority
 * trees. Each template is read, checked, and only then cut into lines, because the cutting relies
 * on the checks. A template that fails a check is dropped with a message, whereas an exception or
 * a missing line split ends the reading and leaves the store marked as not loaded.
 */
#include "templates/PlateTemplates.h"

#include <algorithm>
#include <iostream>

#include "service/FileReading.h"
#include "service/JsonReading.h"
#include "templates/SymbolCodeMaps.h"

namespace ORVEX2 {

using nlohmann::json;

namespace {

// The optional slot '1' and the line split '*' do not count here; cutIntoLines counts the '1'
// slots separately.
bool isSlotCharacter(char c) { return c == 'A' || c == '0'; }

// The priority lists name one- and two-line templates only; a template of
// three lines (its third line repeats the second) is kept though no list can
// try it, and more lines than that are refused, since every line is stored.
const int kMaxTemplateLines = 3;

const int kTemplatesVersion = 4;  // the only version of the templates document read
const int kCodeLength = 4;        // characters of a letter's code after its "&"
const int kTreeLineCounts = 2;    // a zone tree lists templates of one and of two lines

// The value under key, or an empty string when the key is absent; a present
// key must hold a string.
std::string optionalString(const json& item, const char* key) {
    // A JSON null counts as present, unlike in optionalMember, so get() throws on it.
    return item.contains(key) ? item.at(key).get<std::string>() : std::string();
}

// The member key of object, or nullptr when it is absent or null. A value that
// is not an object makes at() raise the type error the reader reports.
const json* optionalMember(const json& object, const std::string& key) {
    // contains() is false for a non-object too, so without the is_object() test a value of the
    // wrong type would pass as an absent key.
    if (object.is_object() && !object.contains(key)) {
        return nullptr;
    }
    const json& member = object.at(key);
    // The pointer refers into the caller's JSON tree and holds only as long as that tree does.
    return member.is_null() ? nullptr : &member;
}

void refuseTemplate(const std::string& zone, const std::string& name, const std::string& reason) {
    std::cerr << "[ORVEX2] PlateTemplates template refused in zone " << zone << ", template " << name << ": " << reason
              << std::endl;
}

}  // namespace

PlateTemplates::PlateTemplates(const std::string& path) {
    if (path.empty()) {
        // notLoaded keeps its initial true here, while the text constructor clears it for an empty
        // text.
        return;
    }
    initFeatures();
    std::string text;
    if (!readWholeFile(path, text, kMaxTemplateFileBytes)) {
        std::cerr << "[ORVEX2] PlateTemplates jsonFilePath false " << std::endl;
        return;
    }
    parseText(text);
}

PlateTemplates::PlateTemplates(TemplatesFromText, const std::string& text) {
    if (text.empty()) {
        notLoaded = false;
        return;
    }
    // The feature table has to be filled before parsing, since parseZoneFeatures looks names up in
    // it and silently drops those it does not find.
    initFeatures();
    parseText(text);
}

void PlateTemplates::parseText(const std::string& text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        // parse_error derives from json::exception, so its handler has to come first; it alone
        // carries the byte offset.
        std::cerr << "[ORVEX2] PlateTemplates JSON parse error at byte " << error.byte << std::endl;
        return;
    } catch (const json::exception& error) {  // a number beyond every number type, such as 1e309
        std::cerr << "[ORVEX2] PlateTemplates up level parser error in step zones :" << error.what() << std::endl;
        return;
    }
    parseTemplates(document);
}

void PlateTemplates::initFeatures() {
    // zoneFeatures stores positions in this list, not the class numbers: "feat_am" is stored as 1
    // although its id is 2.
    features = {{"feat_ru", 5},  {"feat_am", 2},  {"feat_ams", 6}, {"feat_az", 7},  {"feat_by", 8},
                {"feat_kg", 11}, {"feat_kz", 10}, {"feat_tj", 12}, {"feat_uz", 13}, {"feat_blue", 9}};
}

// Copies plain characters and replaces each "&" with its four-character code by the letter from
// the map. A code cut short ends the decoding: in "AB&12" only two characters follow the "&", so
// the result is "AB".
std::string PlateTemplates::decodeCodePoints(const std::string& letters) const {
    std::string decoded;
    size_t i = 0;
    while (i < letters.size()) {
        if (letters[i] != '&') {
            decoded += letters[i++];
            continue;
        }
        ++i;
        // i is at most the size here, so the unsigned subtraction cannot wrap.
        if (letters.size() - i < kCodeLength) {
            break;
        }
        const auto found = symbolCodeMaps::codeToLetter.find(letters.substr(i, kCodeLength));
        if (found != symbolCodeMaps::codeToLetter.end()) {
            decoded += found->second;
        }
        // The whole code is skipped even when the map does not know it, so an unknown code adds
        // nothing to the result.
        i += kCodeLength;
    }
    return decoded;
}

void PlateTemplates::parseTemplates(const json& document) {
    // Names the section being read, for the message in the handler below; it has to be updated
    // before the reads it describes.
    std::string step = "zones";
    try {
        if (requireInt(document, "versiontemplates") != kTemplatesVersion) {
            std::cerr << "[ORVEX2] Wrong version templates in JSON " << std::endl;
            return;
        }
        useFeatures = requireInt(document, "usefeatures");
        zones = document.at("zones").get<std::vector<std::string>>();

        step = "alphabets";
        alphabets = document.at("alphabets").get<std::vector<std::string>>();

        step = "alphabetsinfo";
        const json& info = document.at("alphabetsinfo");
        for (const std::string& alphabet : alphabets) {
            // One entry per alphabet in the same order, so a template's alphabetIndex fits this
            // list as well; an alphabet without an entry in "alphabetsinfo" makes at() throw.
            alphabetLetters.push_back(decodeCodePoints(info.at(alphabet).get<std::string>()));
        }
        alphabetHasO.clear();
        for (const std::string& letters : alphabetLetters) {
            alphabetHasO.push_back(letters.find('O') != std::string::npos);
        }
        parseZoneFeatures(document);

        for (const std::string& zone : zones) {
            step = zone;
            if (!parseZoneTemplates(document, zone)) {
                // parseZoneTemplates has already printed its message; leaving here keeps notLoaded
                // true.
                return;
            }
        }
        for (const std::string& zone : zones) {
            step = zone + "tree";
            parseZoneTree(document, zone);
        }
        // Reached only after each zone has its templates and its tree. An earlier exit can leave
        // some vectors filled, so notLoaded has to be consulted before the contents are used.
        notLoaded = false;
    } catch (const std::exception& error) {  // JSON errors, and numeric keys holding another type
        std::cerr << "[ORVEX2] PlateTemplates up level parser error in step " << step << " :" << error.what()
                  << std::endl;
    }
}

void PlateTemplates::parseZoneFeatures(const json& document) {
    const json* zonesFeatures = optionalMember(document, "zonesfeatures");
    for (const std::string& zone : zones) {
        std::vector<int> positions;
        const json* names = zonesFeatures ? optionalMember(*zonesFeatures, zone) : nullptr;
        if (names) {
            for (const std::string& name : names->get<std::vector<std::string>>()) {
                const auto found = std::find_if(features.begin(), features.end(),
                                                [&name](const FEATURE& feature) { return feature.name == name; });
                if (found != features.end()) {
                    positions.push_back(static_cast<int>(found - features.begin()));
                }
            }
        }
        // A zone without features still gets an empty entry, which keeps the positions in line
        // with zones.
        zoneFeatures.push_back(positions);
    }
}

// Returns false only for a template of several lines without a '*', which stops the whole reading.
// Other faults found by templateFault cost just that template, and wrongly typed or missing keys
// throw.
bool PlateTemplates::parseZoneTemplates(const json& document, const std::string& zone) {
    std::vector<PLATETEMPLATE> zoneTemplates;
    const json* items = optionalMember(document, zone);
    // An absent or null zone key gives an empty list, so the zone still gets its entry in
    // templates; a value that is not an array throws.
    for (const json& item : items ? items->get<std::vector<json>>() : std::vector<json>()) {
        TemplateStrings strings;
        PLATETEMPLATE plateTemplate = readTemplate(item, strings);
        // With no '*' the split would be npos, and cutIntoLines would return the whole struct for
        // each line.
        if (plateTemplate.lines > 1 && plateTemplate.struct_.find('*') == std::string::npos) {
            std::cerr << "[ORVEX2] PlateTemplates up level parser error in t.lines " << std::endl;
            return false;
        }
        // The list of widths is required only when the template gives a width string that refers
        // to it.
        if (!strings.widthsize.empty()) {
            plateTemplate.widthsizes = requireFloats(item, "widthsizes");
        }
        plateTemplate.heights = requireFloats(item, "heights");
        plateTemplate.Block2Size = requireFloat(item, "Block2Size");
        plateTemplate.type_left_sign = requireInt(item, "type_left_sign");
        plateTemplate.prob = requireFloat(item, "prob");

        // This check has to precede the steps below: cutIntoLines needs strings that reach past
        // the split, buildOrder needs digits, and max_element needs a non-empty heights.
        const std::string fault = templateFault(plateTemplate, strings);
        if (!fault.empty()) {
            refuseTemplate(zone, plateTemplate.name, fault);
            // A refused template leaves no gap, so a template's index in the store can be lower
            // than its position in the document.
            continue;
        }
        cutIntoLines(plateTemplate, strings);
        if (!strings.order.empty()) {
            plateTemplate.order = buildOrder(plateTemplate.struct_, strings.order);
        }
        plateTemplate.maxHeight = *std::max_element(plateTemplate.heights.begin(), plateTemplate.heights.end());
        zoneTemplates.push_back(plateTemplate);
    }
    templates.push_back(zoneTemplates);
    return true;
}

PLATETEMPLATE PlateTemplates::readTemplate(const json& item, TemplateStrings& strings) const {
    PLATETEMPLATE plateTemplate;
    plateTemplate.name = item.at("name").get<std::string>();
    plateTemplate.alphabet = item.at("alphabet").get<std::string>();
    for (size_t i = 0; i < alphabets.size(); ++i) {
        // The search runs to the end, so the last of several equal names wins; with no match the
        // index stays -1, which templateFault refuses.
        if (alphabets[i] == plateTemplate.alphabet) {
            plateTemplate.alphabetIndex = static_cast<int>(i);
        }
    }
    plateTemplate.lines = requireInt(item, "lines");
    plateTemplate.struct_ = item.at("struct").get<std::string>();
    strings.alignment = item.at("alignment").get<std::string>();
    strings.mandatory = item.at("mandatory").get<std::string>();
    strings.height = item.at("height").get<std::string>();
    strings.order = optionalString(item, "order");
    strings.widthsize = optionalString(item, "widthsize");
    return plateTemplate;
}

// Why a template lies outside what matching and correction can work with, or
// an empty text when it is fine.
std::string PlateTemplates::templateFault(const PLATETEMPLATE& plateTemplate, const TemplateStrings& strings) const {
    const std::string& structure = plateTemplate.struct_;
    if (plateTemplate.alphabetIndex < 0) {
        return "alphabet " + plateTemplate.alphabet + " is not among the alphabets";
    }
    if (plateTemplate.lines < 1 || plateTemplate.lines > kMaxTemplateLines) {
        return "lines is not between 1 and " + std::to_string(kMaxTemplateLines);
    }
    struct PerPosition {
        const char* key;
        const std::string& value;
        bool optional;
    };
    const PerPosition perPosition[] = {{"alignment", strings.alignment, false},
                                       {"mandatory", strings.mandatory, false},
                                       {"height", strings.height, false},
                                       {"order", strings.order, true},
                                       {"widthsize", strings.widthsize, true}};
    for (const PerPosition& entry : perPosition) {
        // Lengths are compared with the whole struct, including the column of its '*'. Longer
        // strings pass, and an empty optional string counts as not given.
        if (!(entry.optional && entry.value.empty()) && entry.value.size() < structure.size()) {
            return std::string(entry.key) + " is shorter than struct";
        }
    }
    if (plateTemplate.heights.empty()) {
        return "heights is empty";
    }
    const auto stars = std::count(structure.begin(), structure.end(), '*');
    if (plateTemplate.lines == 1 && stars > 0) {
        return "a one-line struct holds a line split";
    }
    // Only the first '*' is used as a split, so a second one would end up inside a text line.
    if (stars > 1) {
        return "struct holds more than one line split";
    }
    if (strings.order.empty()) {
        return "";
    }
    // buildOrder assigns output positions to 'A' and '0' slots only, so a '1' slot would have
    // none.
    if (structure.find('1') != std::string::npos) {
        return "order is given together with optional slots";
    }
    for (size_t p = 0; p < structure.size(); ++p) {
        // buildOrder computes with these characters as digits; at other columns, such as that of
        // the '*', any character is accepted.
        if (isSlotCharacter(structure[p]) && (strings.order[p] < '0' || strings.order[p] > '9')) {
            return "order holds a non-digit at a slot";
        }
    }
    return "";
}

// Cuts struct and the per-position strings into text lines and counts each
// line's slots. The strings are at least as long as struct (checked before).
void PlateTemplates::cutIntoLines(PLATETEMPLATE& plateTemplate, const TemplateStrings& strings) {
    const std::string& structure = plateTemplate.struct_;
    const size_t split = structure.find('*');
    const auto piece = [&](const std::string& text, int line) {
        if (plateTemplate.lines <= 1) {
            return text.substr(0, structure.size());
        }
        // Each string is cut at the column of struct's '*', whatever it holds there itself: with
        // struct "A00*00", the height string "111x22" gives "111" and "22". Lines after the first
        // all get the second piece, which keeps characters beyond struct's length.
        return line == 0 ? text.substr(0, split) : text.substr(split + 1);
    };
    for (int line = 0; line < plateTemplate.lines; ++line) {
        const std::string structLine = piece(structure, line);
        plateTemplate.structLines.push_back(structLine);
        plateTemplate.alignmentLines.push_back(piece(strings.alignment, line));
        plateTemplate.mandatoryLines.push_back(piece(strings.mandatory, line));
        plateTemplate.heightLines.push_back(piece(strings.height, line));
        if (!strings.widthsize.empty()) {
            plateTemplate.widthsizeLines.push_back(piece(strings.widthsize, line));
        }
        // A line "A001" gives three symbol slots here and one optional slot below.
        plateTemplate.symbolSlots.push_back(static_cast<int>(std::count_if(structLine.begin(), structLine.end(),
                                                                           isSlotCharacter)));
        plateTemplate.optionalSlots.push_back(static_cast<int>(std::count(structLine.begin(), structLine.end(), '1')));
    }
}

// Output position of every letter and digit slot of struct, in struct order:
// slots marked "0" keep their order at the front, a digit d puts a slot at
// z + d - 1 where z is the number of slots marked "0".
std::vector<int> PlateTemplates::buildOrder(const std::string& structure, const std::string& orderText) {
    // The value -1 marks columns that are not slots and, until the second pass, slots still
    // waiting for a position. For struct "A000" and order "0120", the first pass gives 0 and 1 to
    // the outer slots, the second gives 2 + 0 and 2 + 1 to the inner ones, and the result is 0, 2,
    // 3, 1.
    std::vector<int> entries(structure.size(), -1);
    int kept = 0;
    for (size_t p = 0; p < structure.size(); ++p) {
        if (isSlotCharacter(structure[p]) && orderText[p] == '0') {
            entries[p] = kept++;
        }
    }
    // A separate pass is needed because these positions start after all slots marked "0", whose
    // number is known only now.
    for (size_t p = 0; p < structure.size(); ++p) {
        if (isSlotCharacter(structure[p]) && entries[p] == -1) {
            entries[p] = kept + (orderText[p] - '1');
        }
    }
    // Assigned positions are never negative, so this removes only the non-slot columns and leaves
    // one entry per 'A' or '0' slot.
    entries.erase(std::remove(entries.begin(), entries.end(), -1), entries.end());
    return entries;
}

void PlateTemplates::parseZoneTree(const json& document, const std::string& zone) {
    // The tree is required: at() throws when it is missing, even for a zone that has no templates
    // key.
    const json& tree = document.at(zone + "tree");
    PLATETREE plateTree;
    // The pairs hold pointers to the two members of plateTree, so the inner loop fills it in
    // place.
    for (auto [member, lists] : {std::pair{"base", &plateTree.base}, std::pair{"inverted", &plateTree.inverted}}) {
        for (int count = 1; count <= kTreeLineCounts; ++count) {
            // "lines1" becomes entry 0 and "lines2" entry 1; both keys must exist in both members,
            // or at() throws.
            lists->push_back(tree.at(member).at("lines" + std::to_string(count)).get<std::vector<std::string>>());
        }
    }
    trees.push_back(plateTree);
}

}  // namespace ORVEX2
