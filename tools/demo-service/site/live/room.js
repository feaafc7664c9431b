// Lesson and replay pages: the lesson's video with its sound, and what the
// page was opened with. The live room plays the service's live HLS stream
// (natively where the engine can, else with hls.js over MSE); the replay
// plays the recording, which the engine seeks in by Range requests.
(function () {
    'use strict';
    var body = document.body;
    var kind = body.dataset.kind;
    var live = kind === 'room';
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

    var video = document.getElementById('lesson-video');
    var status = document.getElementById('media-status');
    var playButton = document.getElementById('play-btn');
    var stalls = 0;
    body.dataset.media = 'loading';
    body.dataset.stalls = '0';

    function say(text, state) {
        status.textContent = text;
        if (state)
            body.dataset.media = state;
    }

    // As the student enters, with sound: a page the client trusts may, a
    // browser may refuse until a click.
    function start() {
        var playing = video.play();
        if (!playing)
            return;
        playing.then(function () {
            body.dataset.autoplay = 'played';
            playButton.hidden = true;
        }, function (error) {
            body.dataset.autoplay = 'refused:' + error.name;
            playButton.hidden = false;
            say('点击播放以收听老师的声音');
        });
    }
    playButton.addEventListener('click', function () {
        playButton.hidden = true;
        video.play();
    });

    video.addEventListener('playing', function () {
        say(live ? '直播中' : '回放中', 'playing');
    });
    // When the student first sees the lesson, by the page's own clock, so
    // that a bench can time it from the access log.
    function firstFrame() {
        zelReport({ page: kind, ev: 'frame', t: Date.now(), player: body.dataset.player || '' });
    }
    if (video.requestVideoFrameCallback)
        video.requestVideoFrameCallback(firstFrame);
    else
        video.addEventListener('playing', firstFrame, { once: true });
    video.addEventListener('waiting', function () {
        stalls++;
        body.dataset.stalls = String(stalls);
        say('正在缓冲…');
    });
    video.addEventListener('error', function () {
        say(live ? '直播暂时无法播放' : '回放无法播放', 'error');
    });

    document.getElementById('fullscreen-btn').addEventListener('click', function () {
        if (document.fullscreenElement)
            document.exitFullscreen();
        else
            video.requestFullscreen().catch(function (error) {
                body.dataset.fullscreen = 'refused:' + error.name;
            });
    });
    document.addEventListener('fullscreenchange', function () {
        body.dataset.fullscreen = document.fullscreenElement ? 'on' : 'off';
    });

    // The teacher asks the student to speak: the microphone while the
    // button says so.
    var speakButton = document.getElementById('speak-btn');
    var speaking = null;
    if (speakButton) {
        speakButton.addEventListener('click', function () {
            if (speaking) {
                speaking.getTracks().forEach(function (track) { track.stop(); });
                speaking = null;
                speakButton.textContent = '举手发言';
                document.getElementById('speak-state').textContent = '';
                body.dataset.speaking = 'off';
                return;
            }
            body.dataset.speaking = 'asking';
            navigator.mediaDevices.getUserMedia({ audio: true }).then(function (got) {
                speaking = got;
                speakButton.textContent = '结束发言';
                document.getElementById('speak-state').textContent = '麦克风已开启';
                body.dataset.speaking = 'on';
            }, function (error) {
                document.getElementById('speak-state').textContent = '无法使用麦克风（' + error.name + '）';
                body.dataset.speaking = 'refused:' + error.name;
            });
        });
    }

    // The teacher asks to see the student's work: the screen, for as long
    // as the student shares it.
    var shareButton = document.getElementById('share-btn');
    var sharing = null;
    function shareEnded(text) {
        sharing = null;
        shareButton.textContent = '共享屏幕';
        document.getElementById('share-state').textContent = text;
        body.dataset.sharing = 'off';
    }
    if (shareButton) {
        shareButton.addEventListener('click', function () {
            if (sharing) {
                sharing.getTracks().forEach(function (track) { track.stop(); });
                shareEnded('');
                return;
            }
            body.dataset.sharing = 'asking';
            navigator.mediaDevices.getDisplayMedia({ video: true }).then(function (got) {
                sharing = got;
                got.getVideoTracks()[0].addEventListener('ended', function () { shareEnded(''); });
                shareButton.textContent = '停止共享';
                document.getElementById('share-state').textContent = '正在共享屏幕';
                body.dataset.sharing = 'on';
            }, function (error) {
                shareEnded(error.name === 'NotAllowedError' ? '未共享' : '无法共享（' + error.name + '）');
                body.dataset.sharing = 'refused:' + error.name;
            });
        });
    }

    var stream = '/live/stream/lesson.m3u8';

    // The stream's first segment comes a moment after the service starts.
    function whenStreamUp(then, tries) {
        fetch(stream, { cache: 'no-store' }).then(function (answer) {
            if (answer.ok)
                return then();
            throw new Error('HTTP ' + answer.status);
        }).catch(function () {
            if (tries <= 0) {
                say('直播尚未开始', 'error');
                return;
            }
            setTimeout(function () { whenStreamUp(then, tries - 1); }, 1000);
        });
    }

    function playLive() {
        if (video.canPlayType('application/vnd.apple.mpegurl')) {
            body.dataset.player = 'native';
            video.src = stream;
            start();
            return;
        }
        if (!window.Hls || !Hls.isSupported()) {
            say('缺少直播播放器', 'error');
            return;
        }
        body.dataset.player = 'hls.js ' + Hls.version;
        var hls = new Hls({ liveSyncDurationCount: 3, lowLatencyMode: false });
        var recoveries = 0;
        hls.on(Hls.Events.MANIFEST_PARSED, start);
        hls.on(Hls.Events.ERROR, function (event, data) {
            if (!data.fatal)
                return;
            // A network hiccup or a broken segment: go on as a player does,
            // a few times, then say so.
            if (recoveries++ < 5) {
                if (data.type === Hls.ErrorTypes.MEDIA_ERROR)
                    hls.recoverMediaError();
                else
                    hls.startLoad();
                return;
            }
            say('直播连接中断', 'error');
        });
        hls.loadSource(stream);
        hls.attachMedia(video);
    }

    if (live) {
        whenStreamUp(playLive, 30);
    } else {
        video.src = '/live/media/lesson.mp4';
        start();
    }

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
