#pragma once

#include <memory>
#include <string>

#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/foundation/NSObject.h"

// One parsed ad response. So far only what the measurement code reads: its
// response type and its own statistics, whose delegate is the shared
// application object.
class GADAd : public NSObject {
public:
    enum ResponseType : int { None = 0, Standard = 1, Mediation = 2, Native = 3, CustomRendering = 4 };

    explicit GADAd(int responseType = None);
    std::string className() const override { return "GADAd"; }

    int responseType() const { return responseType_; }
    void setResponseType(int type) { responseType_ = type; }
    const std::shared_ptr<GADStatisticDictionary>& statistics() const { return statistics_; }

private:
    int responseType_;
    std::shared_ptr<GADStatisticDictionary> statistics_;
};
