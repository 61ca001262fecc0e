#pragma once

#include "platform/corefoundation/CFBase.h"

#include <string>

namespace corefoundation {

// The workgroup of a device's I/O thread, which real-time threads of the application may join. The
// hardware layer hands it out and prints it; it is opaque here, a name that its printable text shows.
class WorkgroupObject final : public TypeObject {
public:
    static constexpr TypeID kind = TypeID::workgroup;

    // A new workgroup, owned by the caller (one reference).
    static const WorkgroupObject *create(std::string name) { return new WorkgroupObject(std::move(name)); }

    const std::string &name() const noexcept { return name_; }

    TypeID typeID() const noexcept override { return kind; }
    // "<os_workgroup: NAME>"
    std::string description() const override { return "<os_workgroup: " + name_ + ">"; }

private:
    explicit WorkgroupObject(std::string name) : name_(std::move(name)) {}
    ~WorkgroupObject() override = default;

    std::string name_;
};

} // namespace corefoundation

using os_workgroup_t = const corefoundation::WorkgroupObject *;
