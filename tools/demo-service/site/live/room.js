// Lesson and replay pages: an animated stage and what the page was opened with.
(function () {
    'use strict';
    var body = document.body;
    var kind = body.dataset.kind;
    var params = new URLSearchParams(location.search);
    var key = params.get(body.dataset.key) || '';
    var title = params.get('title') || key;
    document.getElementById('title').textContent = title;
    // The client's window title names the lesson by it.
    document.title = title;
    var shown = location.href;
    try {
        shown = decodeURIComponent(shown);
    } catch (e) {
        // Keep the raw address when it is not valid percent-encoding.
    }
    document.getElementById('opened-url').textContent = shown;

    var storage = zelLocalStorageWorks();
    body.dataset.localStorage = storage ? 'on' : 'off';
    document.getElementById('storage').textContent = storage ? '可用' : '不可用';

    var canvas = document.getElementById('stage');
    var ctx = canvas.getContext('2d');
    var start = performance.now();
    var frames = 0;
    function draw(now) {
        var t = (now - start) / 1000;
        var w = canvas.width, h = canvas.height;
        ctx.fillStyle = '#0f2233';
        ctx.fillRect(0, 0, w, h);
        // A blackboard with a moving pointer and a sound level, so that the
        // lesson visibly plays.
        ctx.fillStyle = '#1d4d3a';
        ctx.fillRect(40, 40, w - 80, h - 140);
        ctx.fillStyle = '#ffffff';
        ctx.font = '28px "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif';
        ctx.fillText(title, 70, 95);
        ctx.strokeStyle = '#ffd54f';
        ctx.lineWidth = 3;
        ctx.beginPath();
        for (var x = 0; x <= w - 140; x += 4) {
            var y = 200 + Math.sin(x / 40 + t * 2) * 50 * Math.sin(t / 2 + 1);
            if (x === 0)
                ctx.moveTo(70 + x, y);
            else
                ctx.lineTo(70 + x, y);
        }
        ctx.stroke();
        var px = 70 + ((t * 120) % (w - 140));
        ctx.fillStyle = '#ff7043';
        ctx.beginPath();
        ctx.arc(px, 200 + Math.sin(px / 40 + t * 2 - 70 / 40) * 50 * Math.sin(t / 2 + 1), 10, 0, Math.PI * 2);
        ctx.fill();
        for (var i = 0; i < 24; i++) {
            var level = (Math.sin(t * 6 + i * 0.7) + 1) / 2;
            ctx.fillStyle = i % 2 ? '#4fc3f7' : '#29b6f6';
            ctx.fillRect(40 + i * 22, h - 20 - level * 60, 16, level * 60);
        }
        ctx.fillStyle = '#b0bec5';
        ctx.font = '18px sans-serif';
        var secs = Math.floor(t);
        var clock = ('0' + Math.floor(secs / 60)).slice(-2) + ':' + ('0' + secs % 60).slice(-2);
        ctx.fillText((kind === 'room' ? '直播 ' : '回放 ') + clock, w - 160, h - 30);
        if (kind === 'replay') {
            ctx.fillStyle = '#37474f';
            ctx.fillRect(600, h - 70, 240, 8);
            ctx.fillStyle = '#4fc3f7';
            ctx.fillRect(600, h - 70, 240 * ((t % 60) / 60), 8);
        }
        frames++;
        body.dataset.frames = String(frames);
        requestAnimationFrame(draw);
    }
    requestAnimationFrame(draw);

    zelBridge(function (cpp) {
        var info = cpp ? cpp[body.dataset.prop] : '';
        document.getElementById('info').textContent = cpp ? (info || '（空）') : '（不在客户端中）';
        body.dataset.info = info || '';
        body.dataset.bridge = cpp ? 'connected' : 'absent';
        var fields = { page: kind, localStorage: storage ? 'on' : 'off', bridge: cpp ? 1 : 0, info: info || '' };
        fields[body.dataset.key] = key;
        zelReport(fields);
    });
})();
