// Connects to the desktop client's "cpp" object through the web channel.
// Calls back with null when the page is open in an ordinary browser.
(function () {
    'use strict';
    window.zelBridge = function (callback) {
        if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
            callback(null);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            // Global as well, for the console and for scripted checks.
            window.cpp = channel.objects.cpp || null;
            callback(window.cpp);
        });
    };
    // Tells the service what this page saw; the service keeps it in its log.
    window.zelReport = function (fields) {
        var query = Object.keys(fields).map(function (key) {
            return encodeURIComponent(key) + '=' + encodeURIComponent(String(fields[key]));
        }).join('&');
        return fetch('/live/api/report?' + query, { cache: 'no-store' }).catch(function () {});
    };
    window.zelEnv = function () {
        return fetch('/live/api/env', { cache: 'no-store' })
            .then(function (r) { return r.json(); })
            .catch(function () { return { env: 'unknown' }; });
    };
    window.zelLocalStorageWorks = function () {
        try {
            var store = window.localStorage;
            if (!store)
                return false;
            store.setItem('zel-probe', '1');
            store.removeItem('zel-probe');
            return true;
        } catch (e) {
            return false;
        }
    };
})();
