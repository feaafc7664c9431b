// The check a live-class service offers before a class: the camera's picture
// and the microphone's level, from the devices the student will use.
(function () {
    'use strict';
    var body = document.body;
    var preview = document.getElementById('preview');
    var meter = document.getElementById('level');
    var meterBox = meter.parentNode;
    var stream = null;
    var audio = null;
    var peak = 0;

    function state(id, text) { document.getElementById(id).textContent = text; }

    function stop() {
        if (stream)
            stream.getTracks().forEach(function (track) { track.stop(); });
        stream = null;
        if (audio)
            audio.close();
        audio = null;
    }

    function meterLoop(analyser) {
        var samples = new Float32Array(analyser.fftSize);
        function tick() {
            if (!audio)
                return;
            analyser.getFloatTimeDomainData(samples);
            var sum = 0;
            for (var i = 0; i < samples.length; i++)
                sum += samples[i] * samples[i];
            var level = Math.min(100, Math.round(Math.sqrt(sum / samples.length) * 300));
            peak = Math.max(peak, level);
            meter.style.width = level + '%';
            meterBox.setAttribute('aria-valuenow', String(level));
            body.dataset.level = String(level);
            body.dataset.peak = String(peak);
            requestAnimationFrame(tick);
        }
        tick();
    }

    function check() {
        stop();
        state('camera-state', '正在检测…');
        state('microphone-state', '正在检测…');
        body.dataset.camera = 'asking';
        body.dataset.microphone = 'asking';
        if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
            state('camera-state', '此浏览器不支持');
            body.dataset.camera = body.dataset.microphone = 'error:unsupported';
            return;
        }
        navigator.mediaDevices.getUserMedia({ video: { width: 640, height: 360 }, audio: true }).then(function (got) {
            stream = got;
            preview.srcObject = got;
            var video = got.getVideoTracks()[0];
            var mic = got.getAudioTracks()[0];
            state('camera-state', video ? '正常（' + video.label + '）' : '未找到摄像头');
            state('microphone-state', mic ? '正常（' + mic.label + '）' : '未找到麦克风');
            body.dataset.camera = video ? 'on' : 'none';
            body.dataset.microphone = mic ? 'on' : 'none';
            if (mic) {
                audio = new AudioContext();
                var analyser = audio.createAnalyser();
                analyser.fftSize = 1024;
                audio.createMediaStreamSource(got).connect(analyser);
                meterLoop(analyser);
            }
        }, function (error) {
            var text = error.name === 'NotAllowedError' ? '未获允许' : '无法使用（' + error.name + '）';
            state('camera-state', text);
            state('microphone-state', text);
            body.dataset.camera = body.dataset.microphone = 'error:' + error.name;
        });
    }

    document.getElementById('again').addEventListener('click', check);
    window.addEventListener('pagehide', stop);
    check();
})();
