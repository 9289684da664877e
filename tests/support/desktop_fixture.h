// A realistic desktop PC as the collector's queries would return it: Windows
// 11, an ASUS board, a Ryzen CPU with two DDR5 modules, one discrete GPU on a
// PCIe link, an NVMe and a SATA disk with health counters, three volumes, two
// monitors, Ethernet and Wi-Fi. Shared by tests and benchmarks so they all
// look at the identical report.
#pragma once

#include "collect/collector.h"
#include "report/holding.h"

namespace fv {

slowData desktopSlowData();
fastData desktopFastData();
sensorData desktopSensorData();
// fixedSources() over the three records above.
CollectorSources desktopSources();

}  // namespace fv
