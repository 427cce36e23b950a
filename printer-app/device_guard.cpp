#include "device_guard.h"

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
    claimOrder.push_back(key);
    if (claimOrder.size() > kRememberedJobs) {
        claimed.erase(claimOrder.front());
        claimOrder.pop_front();
    }
    return true;
}

}  // namespace kzapp
