#include "AccountPages.hpp"

#include <fmt/format.h>

#include <string_view>

namespace kestrane::tools {

namespace {

// `channel` is the login channel's path, `report` the JavaScript expression of the message it is sent.
std::string page(std::string_view title, std::string_view button, std::string_view channel, const std::string& report,
                 std::string_view done) {
    return fmt::format(R"html(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>{0}</title></head>
<body>
<h1>{0}</h1>
<button type="button" id="report">{1}</button>
<p id="state" role="status"></p>
<script>
const kUsualPorts = [59129, 39273, 42152, 43782, 46667, 35679, 37170, 38501, 33952, 30546];
const named = (new URLSearchParams(location.search).get('ports') || '').split(',').map(Number)
    .filter((port) => Number.isInteger(port) && port > 0 && port < 65536);
const state = document.getElementById('state');
function reportOn(ports) {{
    if (ports.length === 0) {{
        state.textContent = 'Kestrane did not answer: start it, then press the button again.';
        return;
    }}
    const socket = new WebSocket(`ws://127.0.0.1:${{ports[0]}}{2}`);
    let greeted = false;
    socket.onmessage = () => {{
        if (greeted) return;
        greeted = true;
        socket.send(JSON.stringify({3}));
        state.textContent = '{4}';
        document.body.dataset.reported = 'true';
    }};
    socket.onclose = () => {{ if (!greeted) reportOn(ports.slice(1)); }};
}}
document.getElementById('report').addEventListener('click', () => reportOn([...named, ...kUsualPorts]));
</script>
</body>
</html>
)html",
                       title, button, channel, report, done);
}

}  // namespace

std::string signInPage(const std::string& code) {
    return page("Stand-in account service", "Sign in to Kestrane as local-user", "/nlws",
                fmt::format(R"({{ actionType: 'loginDeepLink', actionObject: {{ code: '{}' }} }})", code),
                "Signed in: you may close this page.");
}

std::string purchasePage() {
    return page("Stand-in shop", "Complete the purchase", "/kssd", "{ actionType: 'purchaseCheckoutResponseOk' }",
                "Purchase reported: you may close this page.");
}

}  // namespace kestrane::tools
