#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "symbols/DetectedSymbols.h"

namespace ORVEX2 {

// One plate feature: its name in the template document and the class number
// the symbol detector gives its boxes.
struct FEATURE {
    std::string name;
    int id = 0;
};

// One plate format of a zone.
struct PLATETEMPLATE {
    std::string name;
    std::string alphabet;
    int alphabetIndex = -1;
    int lines = 0;
    std::string struct_;  // the document key "struct"
    std::vector<std::string> structLines;
    std::vector<std::string> alignmentLines;
    std::vector<std::string> mandatoryLines;
    std::vector<std::string> heightLines;
    std::vector<float> heights;
    std::vector<std::string> widthsizeLines;
    std::vector<float> widthsizes;
    std::vector<int> order;
    float maxHeight = 0.0f;
    float Block2Size = 0.0f;
    int type_left_sign = 0;
    float prob = 0.0f;
    std::vector<int> symbolSlots;
    std::vector<int> optionalSlots;
};

// Priority lists of one zone: entry 0 for one-line plates, entry 1 for
// two-line plates; base for dark symbols on a light ground, inverted for
// light symbols on a dark ground.
struct PLATETREE {
    std::vector<std::vector<std::string>> base;
    std::vector<std::vector<std::string>> inverted;
};

// Score of a template for one plate, and per line whether its optional "1"
// slots count for that plate.
using Similarity = std::pair<float, std::vector<int>>;

// One template admitted for a plate.
struct TemplateCandidate {
    int zoneIndex = 0;
    int templateIndex = 0;
    Similarity similarity;
};

// What correction made of a plate's readings with the best-fitting template.
struct CorrectedNumber {
    std::string text;
    std::string templateName;
    int questionMarks = 0;
    std::vector<int> blockSlots;
    int changes = 0;
};

// Tag that selects the constructor reading JSON text instead of a file.
struct TemplatesFromText {};
inline constexpr TemplatesFromText templatesFromText{};

// The plate-template store: zones, alphabets, templates, priority trees and
// zone features of one template document. Read once, then only consulted.
class PlateTemplates {
public:
    // Reads the document from a file; an empty path leaves the store empty and
    // not loaded.
    explicit PlateTemplates(const std::string& path);
    // Reads the document from JSON text; an empty text leaves the store empty
    // and loaded. Any other text counts as loaded only when it is read
    // completely, as a file does: a text that does not parse, or whose reading
    // stops, leaves the store not loaded.
    PlateTemplates(TemplatesFromText, const std::string& text);

    bool getNotLoaded() const { return notLoaded; }

    std::string decodeCodePoints(const std::string& letters) const;

    std::vector<TemplateCandidate> matchTemplates(const std::vector<SymbolCand>& symbols,
                                                  const std::vector<BlockCand>& blocks,
                                                  const std::vector<FeatureInPlate>& features,
                                                  const std::vector<std::string>& countries, int lines, int inverted,
                                                  int& split) const;
    std::vector<std::pair<int, std::string>> getNameTemplates(const std::vector<std::string>& countries, int lines,
                                                              int inverted) const;
    std::string getCountryForTemplate(const std::vector<std::string>& countries, const std::string& templateName,
                                      int lines, int inverted) const;
    Similarity getSimilarity(const PLATETEMPLATE& plateTemplate, const std::vector<SymbolCand>& symbols,
                             const std::vector<BlockCand>& blocks, int referenceHeight, int secondLineCount) const;
    CorrectedNumber correctTemplatesWithSymbols(const std::vector<TemplateCandidate>& candidates,
                                                const std::string& number, const std::string& numberB) const;

    static int maxSymbolHeight(const std::vector<SymbolCand>& symbols);
    static float variance(const std::vector<float>& values);

    // Read access for the text builder and for checks of a document.
    const std::vector<std::string>& getZones() const { return zones; }
    const std::vector<std::vector<PLATETEMPLATE>>& getTemplates() const { return templates; }
    const std::vector<PLATETREE>& getTrees() const { return trees; }
    const std::vector<std::string>& getAlphabetLetters() const { return alphabetLetters; }
    const std::vector<std::vector<int>>& getZoneFeatures() const { return zoneFeatures; }
    int getUseFeatures() const { return useFeatures; }

private:
    // The per-position strings of a template as the document gives them.
    struct TemplateStrings {
        std::string alignment;
        std::string mandatory;
        std::string height;
        std::string order;
        std::string widthsize;
    };

    void parseText(const std::string& text);
    void initFeatures();
    void parseTemplates(const nlohmann::json& document);
    void parseZoneFeatures(const nlohmann::json& document);
    bool parseZoneTemplates(const nlohmann::json& document, const std::string& zone);
    void parseZoneTree(const nlohmann::json& document, const std::string& zone);
    PLATETEMPLATE readTemplate(const nlohmann::json& item, TemplateStrings& strings) const;
    std::string templateFault(const PLATETEMPLATE& plateTemplate, const TemplateStrings& strings) const;
    static void cutIntoLines(PLATETEMPLATE& plateTemplate, const TemplateStrings& strings);
    static std::vector<int> buildOrder(const std::string& structure, const std::string& orderText);

    int zoneIndex(const std::string& zone) const;
    const PLATETEMPLATE* findTemplate(int zone, const std::string& name) const;
    const std::vector<std::string>* treeList(int zone, int lines, int inverted) const;
    using ZoneVisitor = std::function<bool(int zone, const std::vector<std::string>* list)>;
    void visitZoneLists(const std::vector<std::string>& countries, int lines, int inverted, const char* caller,
                        const ZoneVisitor& visit) const;
    bool zoneHasFeature(int zone, const std::vector<FeatureInPlate>& found) const;
    std::vector<std::string> zonesWithFeatures(const std::vector<FeatureInPlate>& found,
                                               const std::vector<std::string>& countries) const;

    int useFeatures = 0;
    std::vector<std::string> zones;
    std::vector<std::string> alphabets;
    std::vector<std::string> alphabetLetters;
    std::vector<bool> alphabetHasO;
    std::vector<std::vector<PLATETEMPLATE>> templates;
    std::vector<PLATETREE> trees;
    bool notLoaded = true;
    std::vector<FEATURE> features;
    std::vector<std::vector<int>> zoneFeatures;
};

// The text with "*" inserted before the character at pos when flag is set and
// pos is not -1 (pos equal to the length appends it); otherwise the text as is.
std::string markPosition(const std::string& text, bool flag, int pos);

}  // namespace ORVEX2
