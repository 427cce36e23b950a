// SPDX-License-Identifier: Apache-2.0
// A job's PPD and options for C++ callers: opened with openJobPpdLogged,
// closed with closeJobPpd when the owner goes.
#pragma once

#include <cstdint>
#include <memory>

#include "kzsettings.h"

namespace kzsettings {

// A PPD opened by its path alone, closed when its owner goes.
struct ClosePpd {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdFile = std::unique_ptr<ppd_file_t, ClosePpd>;

class JobPpd {
public:
    JobPpd() = default;
    ~JobPpd() { close(); }
    JobPpd(JobPpd&& other) noexcept : ppd_(other.ppd_), numOptions_(other.numOptions_), options_(other.options_)
    {
        other.forget();
    }
    JobPpd& operator=(JobPpd&& other) noexcept
    {
        if (this != &other) {
            close();
            ppd_ = other.ppd_;
            numOptions_ = other.numOptions_;
            options_ = other.options_;
            other.forget();
        }
        return *this;
    }
    JobPpd(const JobPpd&) = delete;
    JobPpd& operator=(const JobPpd&) = delete;

    // Opens the PPD that the variable PPD names with the options marked, as
    // openJobPpdLogged does, after closing what it held; 0, or 1 with a message.
    int32_t open(const char* optionsString, const KzLog* log)
    {
        close();
        return openJobPpdLogged(&ppd_, &numOptions_, &options_, optionsString, log);
    }

    ppd_file_t* ppd() const { return ppd_; }
    int numOptions() const { return numOptions_; }
    cups_option_t* options() const { return options_; }

private:
    void close()
    {
        closeJobPpd(ppd_, numOptions_, options_);
        forget();
    }
    void forget()
    {
        ppd_ = nullptr;
        numOptions_ = 0;
        options_ = nullptr;
    }

    ppd_file_t* ppd_ = nullptr;
    int numOptions_ = 0;
    cups_option_t* options_ = nullptr;
};

}  // namespace kzsettings
