// SPDX-License-Identifier: Apache-2.0
#include "device_guard.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace kzapp {
namespace {

std::mutex registry;
std::map<pappl_printer_t*, std::mutex> devices;  // entries stay: a mutex per printer ever used

// The jobs started lately, by printer and job id; a second start of a job
// comes within moments of the first, so the last few thousand are enough.
constexpr size_t kRememberedJobs = 4096;
std::set<std::pair<pappl_printer_t*, int>> claimed;
std::deque<std::pair<pappl_printer_t*, int>> claimOrder;
std::set<std::pair<pappl_printer_t*, int>> printing;  // claimed, their first start not yet done
std::condition_variable printed;

std::mutex& deviceLock(pappl_printer_t* printer)
{
    std::lock_guard<std::mutex> lock(registry);
    return devices[printer];
}

}  // namespace

void lockDevice(pappl_printer_t* printer)
{
    deviceLock(printer).lock();
}

void unlockDevice(pappl_printer_t* printer)
{
    deviceLock(printer).unlock();
}

bool claimJob(pappl_job_t* job)
{
    const std::pair<pappl_printer_t*, int> key(papplJobGetPrinter(job), papplJobGetID(job));
    std::lock_guard<std::mutex> lock(registry);
    if (!claimed.insert(key).second)
        return false;
    printing.insert(key);
    claimOrder.push_back(key);
    if (claimOrder.size() > kRememberedJobs) {
        claimed.erase(claimOrder.front());
        claimOrder.pop_front();
    }
    return true;
}

void jobPrinted(pappl_job_t* job)
{
    {
        std::lock_guard<std::mutex> lock(registry);
        printing.erase({papplJobGetPrinter(job), papplJobGetID(job)});
    }
    printed.notify_all();
}

void waitUntilPrinted(pappl_job_t* job)
{
    const std::pair<pappl_printer_t*, int> key(papplJobGetPrinter(job), papplJobGetID(job));
    std::unique_lock<std::mutex> lock(registry);
    printed.wait(lock, [&key] { return printing.count(key) == 0; });
}

}  // namespace kzapp
