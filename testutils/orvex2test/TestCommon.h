#pragma once
// What every mode shares: the fixed test settings, creating the library object,
// one recognition step and the printing of readings.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Orvex2.h"

// Passed by every mode as turnNumber.
extern bool turn;

typedef std::vector<std::vector<NumberResult>> PlateResults;
typedef std::vector<std::vector<ObjectResult>> ObjectResults;

// The utility's settings, built field by field; only the countries, the frame
// memory and the expanded result differ between the modes.
Orvex2Setting testSettings(const std::vector<std::string>& countries, bool mem, bool expandedResult);

// The countries of the single-image, directory and timing modes.
const std::vector<std::string>& ruCountries();

// Writes the init message and returns false unless the object was created.
bool initSucceeded(Orvex2Object object, int code);

// Creates an object from the configuration file and applies the settings; null
// (after the init message) when it cannot be created.
Orvex2Object setUp(const std::string& cfgname, const Orvex2Setting& settings);

// Recognises the images, writing the code of a failed run.
void recognize(Orvex2Object object, const std::vector<cv::Mat>& images);

// Writes the recognition message for a code other than 0.
void reportInference(int code);

// The first text of every plate of the first image that has one, one a line.
void printReadings(const PlateResults& plates);

// Draws inner plate list k onto image k (and inner object list k when given)
// and writes each to outName.
void drawResults(const std::vector<cv::Mat>& images, const PlateResults& plates, const std::string& outName,
                 const ObjectResults& objects = ObjectResults());
