// Comma-separated, one row per shot; every field is a number or yes/no,
// passed through csvField as every CSV's fields are.
#include "app/outputs/scene_stats_csv.hpp"

#include <cstdio>

#include "app/outputs/frame_decisions.hpp"
#include "common/csv_field.hpp"
#include "common/output_file.hpp"

namespace shotscene {

// Without scene evidence the shot list is still written in full; those rows end in empty fields.
std::string writeSceneStatsCsv(const std::string& path, const StageResults& analysis) {
    OutputFile file(path, /*binary=*/true);
    if (!file.isOpen()) return file.error();
    std::fprintf(file.get(), "%s\n", kSceneStatsColumns);
    const std::vector<shots::ShotRecord>& shotList = analysis.shots.shots;
    for (std::size_t k = 0; k < shotList.size(); ++k) {
        // Shots are counted from 0 in the list and from 1 in the file, so k = 0 is written as shot
        // 1.
        std::string row = std::to_string(k + 1) + "," + std::to_string(shotList[k].first) + "," +
                          std::to_string(shotList[k].last);
        // The evidence is indexed like the shots; the size test keeps a shorter list from being
        // read past its end.
        if (k > 0 && analysis.sceneEvidence != nullptr && k < analysis.sceneEvidence->size()) {
            const scenes::ShotEvidence& e = (*analysis.sceneEvidence)[k];
            for (const std::string& field : {std::string(e.startsScene ? "yes" : "no"), formatValue(e.across),
                                             formatValue(e.within), formatValue(e.margin)}) {
                row += ',';
                row += csvField(field);
            }
        } else {
            // Four commas make four empty fields, so "1,1,90" becomes "1,1,90,,,," and keeps the
            // header's seven columns.
            row += ",,,,";
        }
        row += '\n';
        std::fwrite(row.data(), 1, row.size(), file.get());
    }
    return file.commit() ? "" : file.error();
}

}  // namespace shotscene
