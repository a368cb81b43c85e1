#pragma once
// The modes of orvex2test, one per command-line switch.
#include <string>

// One image; the drawn copy goes to the image's name followed by "_out.png".
void test1Image(const std::string& cfgname, const std::string& name);
// As test1Image, with expanded results and the other objects drawn too.
void test1ImageFull(const std::string& cfgname, const std::string& name);
// Every image of a directory; drawn copies of those with plates go to pathout.
void testDir(const std::string& cfgname, const std::string& path, const std::string& pathout);

// Timing of recognitions of "image2.jpg" in the current directory.
void performanceTest1Image(const std::string& cfgname, int countTests, int countRepeat);
void performanceTest1ImageP(const std::string& cfgname, int countTests, int countRepeat);
void performanceTest4Images(const std::string& cfgname, int batchs, int countTests, int countRepeat);
void performanceTest4ImagesP(const std::string& cfgname, int batch, int countTests, int countRepeat);

// Video files frame by frame, written to "out.avi" and shown in the window "Orvex2".
int videoTest(const std::string& cfgname, const std::string& video);
int videoTestInit2(const std::string& video);
int videoTestTraj(const std::string& cfgname, const std::string& video);
