#pragma once

// How long the tests wait for what takes real time: the program starting, a login, a
// window appearing, the server seeing a session end. Every such wait is a poll that ends
// as soon as its condition holds, so a generous limit costs nothing when the test passes;
// the limit only decides how soon a real hang is reported.
//
// PGTESZT_TEST_TIME_SCALE (a number, default 1) stretches every limit at once: the
// sanitizer pass of scripts/test raises it, since everything runs several times slower there.
namespace TestTime {

// The scale in force (at least 1).
double scale();

// `ms` milliseconds, stretched by the scale.
int limit(int ms);

} // namespace TestTime
