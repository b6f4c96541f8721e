/*
 * Covers the purchase side of the server: the places where reports and conversions arrive, the
 * report URLs with their placeholders, and a creative that offers a product. A test passes the
 * results of reportTemplate to purchaseCreative, and a report sent to such a URL arrives at
 * kReportPath.
 */
#include <nlohmann/json.hpp>

#include "ads/loading/GADAdServer.h"
#include "tools/adserver/AdServer.h"

void AdServer::routePurchases() {
    server_.alias(kGADConversionHost);
    LoopbackResponse logged;
    logged.status = 204;
    server_.route(kReportPath, logged);
    server_.route(kConversionPath, logged);
}

// The @name@ marks stay unfilled here, including an unknown name and an empty one. The name goes
// in unescaped, so it must already be fit for a query.
std::string AdServer::reportTemplate(const std::string& name) const {
    return url(std::string(kReportPath) + "?n=" + name +
               "&status=@status@&sku=@sku@&quantity=@quantity@&session=@sessionid@&app=@appid@&v=@appversion@"
               "&os=@osversion@&sdk=@sdkversion@&t=@timestamp@&unknown=@unknown@&at=@@");
}

std::string AdServer::purchaseCreative(const std::string& productID, const std::string& quantity,
                                       const std::vector<std::string>& reportTemplates) {
    std::string reports;
    // Templates are joined by a space and a newline, so A and B become "A \nB"; dump() below
    // escapes the newline, which keeps the script literal on one line.
    for (const auto& t : reportTemplates) reports += (reports.empty() ? "" : " \n") + t;
    nlohmann::json offer = {{"a", "in_app_purchase"}, {"product_id", productID}, {"quantity", quantity},
                            {"report_urls", reports}};
    std::string html = "<html><head><script src=\"mraid.js\"></script></head><body>\n"
                       "<button id=\"buy\">Buy</button> <button id=\"expand\">More</button> "
                       "<button id=\"close\">Close</button>\n<script>\n";
    html += "var ZIZE_offerParameters = " + offer.dump() + ";\n";
    html += "function ZIZE_offer() { ZIZE_gmsg('open', ZIZE_offerParameters); }\n"
            "document.getElementById('buy').addEventListener('click', ZIZE_offer);\n"
            "document.getElementById('expand').addEventListener('click', function () { mraid.expand(); });\n"
            "document.getElementById('close').addEventListener('click', function () { mraid.close(); });\n"
            "</script></body></html>\n";
    return html;
}
