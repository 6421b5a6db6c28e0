/*
 * Builds a GroundTruth from JSON text and stops with an exception at the first required field that
 * is missing or has the wrong type. readGroundTruth loads the file and passes its path on as the
 * name used in messages. parseGroundTruth then takes the boundaries and the negatives in document
 * order, reading their frame numbers through frameField.
 */
#include "score/ground_truth.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace score {
namespace {

int frameField(const nlohmann::json& b, const char* key, const std::string& where) {
    // The presence test has to come first, because operator[] on a const JSON object requires the
    // key to exist. A number written as 12.0 is a float to the parser and is refused.
    if (!b.contains(key) || !b[key].is_number_integer())
        throw std::runtime_error(where + ": a boundary or negative needs an integer \"" + key + "\"");
    return b[key].get<int>();
}

}  // namespace

GroundTruth parseGroundTruth(const std::string& text, const std::string& where) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(where + ": not JSON (" + e.what() + ")");
    }
    if (!doc.is_object() || !doc.contains("boundaries") || !doc["boundaries"].is_array())
        throw std::runtime_error(where + ": no \"boundaries\" list");
    GroundTruth truth;
    // Both fields are optional; one of the wrong type is ignored and keeps its default.
    if (doc.contains("video") && doc["video"].is_string()) truth.video = doc["video"];
    if (doc.contains("frames") && doc["frames"].is_number_integer()) truth.frames = doc["frames"];
    for (const nlohmann::json& b : doc["boundaries"]) {
        if (!b.is_object() || !b.contains("type") || !b["type"].is_string())
            throw std::runtime_error(where + ": a boundary needs a \"type\"");
        TrueBoundary t;
        const std::string type = b["type"];
        if (type == "cut") {
            t.kind = Kind::Cut;
            t.frame = frameField(b, "frame", where);
        } else if (type == "gradual") {
            t.kind = Kind::Gradual;
            t.start = frameField(b, "start", where);
            t.end = frameField(b, "end", where);
            // Equal values pass: start 50 and end 50 describe a transition with a single mixed
            // frame.
            if (t.end < t.start)
                throw std::runtime_error(where + ": a gradual boundary ends before it starts");
        } else {
            throw std::runtime_error(where + ": unknown boundary type \"" + type +
                                     "\" (use cut or gradual)");
        }
        // Only a JSON true counts; 1 or "true" reads as false.
        t.uncertain = b.contains("uncertain") && b["uncertain"].is_boolean() && b["uncertain"].get<bool>();
        t.cls = b.contains("class") && b["class"].is_string() ? b["class"].get<std::string>() : type;
        truth.boundaries.push_back(t);
    }
    // Leaving the key out gives an empty list, but a present value that is not an array, even
    // null, is an error.
    if (doc.contains("negatives")) {
        if (!doc["negatives"].is_array()) throw std::runtime_error(where + ": \"negatives\" is not a list");
        for (const nlohmann::json& n : doc["negatives"]) {
            if (!n.is_object()) throw std::runtime_error(where + ": a negative is not an object");
            Negative neg;
            neg.first = frameField(n, "first", where);
            neg.last = frameField(n, "last", where);
            // The label is taken from "class" first, then "type", then a fixed name, so it is set
            // even when the entry gives neither.
            if (n.contains("class") && n["class"].is_string())
                neg.cls = n["class"];
            else if (n.contains("type") && n["type"].is_string())
                neg.cls = n["type"];
            else
                neg.cls = "negative";
            truth.negatives.push_back(neg);
        }
    }
    return truth;
}

GroundTruth readGroundTruth(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    return parseGroundTruth(text.str(), path);
}

}  // namespace score
