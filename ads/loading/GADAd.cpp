#include "ads/loading/GADAd.h"

#include "ads/foundation/GADApplication.h"

GADAd::GADAd(int responseType)
    : responseType_(responseType),
      statistics_(GADStatisticDictionary::create(GADStatisticDictionary::kDefaultQueueLabel,
                                                 GADApplication::sharedInstance())) {}
