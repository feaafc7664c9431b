// The single-page application: "#/login?role=student" and "#/study".
(function () {
    'use strict';
    var lessons = [
        { id: 'math-101', title: '数学：分数的加减法', teacher: '王老师', time: '19:00' },
        { id: 'eng-204', title: '英语：现在完成时', teacher: 'Lily', time: '20:00' },
        { id: 'sci-007', title: '科学：光的折射', teacher: '陈老师', time: '20:45' }
    ];
    var replays = [
        { id: 'math-100', title: '数学：通分与约分', date: '昨天' },
        { id: 'chn-031', title: '语文：古诗两首', date: '周一' }
    ];
    var cpp = null;
    var env = { env: 'unknown' };

    function $(id) { return document.getElementById(id); }

    var signedIn = '';
    function store(name) {
        signedIn = name;
        try {
            if (name)
                sessionStorage.setItem('zel-student', name);
            else
                sessionStorage.removeItem('zel-student');
        } catch (e) {
            // No storage in this view: the name lives as long as the page.
        }
    }
    function student() {
        try {
            return sessionStorage.getItem('zel-student') || signedIn;
        } catch (e) {
            return signedIn;
        }
    }

    function absolute(path) { return location.origin + '/live/' + path; }

    function lessonUrl(lesson) {
        return absolute('room.html?lesson=' + encodeURIComponent(lesson.id)
            + '&title=' + encodeURIComponent(lesson.title));
    }

    function replayUrl(replay) {
        return absolute('replay.html?replay=' + encodeURIComponent(replay.id)
            + '&title=' + encodeURIComponent(replay.title));
    }

    function item(text, sub, buttonText, onClick, id) {
        var li = document.createElement('li');
        var label = document.createElement('div');
        label.className = 'title';
        label.textContent = text;
        var small = document.createElement('div');
        small.className = 'hint';
        small.textContent = sub;
        label.appendChild(small);
        var button = document.createElement('button');
        button.id = id;
        button.textContent = buttonText;
        button.disabled = !cpp;
        button.addEventListener('click', onClick);
        li.appendChild(label);
        li.appendChild(button);
        return li;
    }

    function openLesson(lesson) {
        cpp.setLiveInfo(JSON.stringify({ lesson: lesson.id, title: lesson.title, student: student() }));
        cpp.startLive(lessonUrl(lesson));
    }

    function openReplay(replay) {
        cpp.setVodInfo(JSON.stringify({ replay: replay.id, title: replay.title, student: student() }));
        cpp.startVod(replayUrl(replay));
    }

    function renderStudy() {
        var list = $('lessons');
        list.textContent = '';
        lessons.forEach(function (lesson) {
            list.appendChild(item(lesson.title, lesson.time + ' · ' + lesson.teacher, '进入直播',
                function () { openLesson(lesson); }, 'live-' + lesson.id));
        });
        var vods = $('replays');
        vods.textContent = '';
        replays.forEach(function (replay) {
            vods.appendChild(item(replay.title, replay.date, '观看回放',
                function () { openReplay(replay); }, 'vod-' + replay.id));
        });
    }

    function route() {
        var hash = location.hash || '';
        var isIn = student() !== '';
        $('who').textContent = isIn ? '同学：' + student() : '';
        if (hash.indexOf('#/study') === 0 && isIn) {
            $('login').hidden = true;
            $('study').hidden = false;
            renderStudy();
            var first = document.querySelector('#lessons button');
            if (first)
                first.focus();
            return;
        }
        if (hash.indexOf('#/login') === 0)
            store('');
        $('who').textContent = '';
        $('study').hidden = true;
        $('login').hidden = false;
        $('name').focus();
        if (hash.indexOf('#/login') !== 0)
            location.replace('#/login?role=student');
    }

    $('login-form').addEventListener('submit', function (event) {
        event.preventDefault();
        var name = $('name').value.trim();
        if (!name) {
            $('login-error').hidden = false;
            $('name').focus();
            return;
        }
        $('login-error').hidden = true;
        store(name);
        zelReport({ page: 'login', student: name, env: env.env });
        location.hash = '#/study';
    });

    $('help').addEventListener('click', function (event) {
        if (!cpp)
            return;
        event.preventDefault();
        cpp.openUrl(absolute('help.html'));
    });

    window.addEventListener('hashchange', route);

    zelEnv().then(function (e) {
        env = e;
        var badge = $('env');
        badge.textContent = e.env === 'test' ? '测试环境' : (e.env === 'production' ? '正式环境' : '未知环境');
        badge.className = 'env ' + e.env;
        document.body.dataset.env = e.env;
    });

    zelBridge(function (object) {
        cpp = object;
        $('no-client').hidden = !!cpp;
        document.body.dataset.bridge = cpp ? 'connected' : 'absent';
        route();
        zelEnv().then(function (e) {
            zelReport({ page: 'index', route: location.hash, env: e.env, bridge: cpp ? 1 : 0 });
        });
    });
})();
