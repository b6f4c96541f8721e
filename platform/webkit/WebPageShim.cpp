// The page's document model, in the page's own language: the web view runs
// it in every page heap before the page's scripts (UIWebView.cpp).
extern const char* const kWebPageShim;
// Holds the script that gives a page its DOM: nodes, events, timers, location and window, built
// from plain JavaScript objects over a native bridge. The text evaluates to a function; calling it
// with the global object and the bridge installs these names and returns the entry points. begin
// must come first, as it creates the root; advance is then called until it answers 'null', with
// each script it hands back run in between. contentLoaded and loaded mark the later stages, while
// timer, tap, box and layout act on the finished or growing tree. Page scripts and entry points
// share the document tree and the timers table.
const char* const kWebPageShim = R"SHIM(
// The page's document model, run in the page's own heap before any page
// script. It is called once with the global object and the native bridge,
// and returns the entry points the web view calls (kept out of the page's
// reach). It captures what it needs from the built-ins first, so a page that
// replaces them changes only its own view of them.
(function (global, native) {
    'use strict';
    var stringify = JSON.stringify;
    var defineProperty = Object.defineProperty;
    var push = Array.prototype.push;
    var makeFunction = Function;
    var bare = Object.create;
    var nextTimer = 1;
    var timers = {};
    // The events of the driver's last tap: the only trusted ones. Kept here,
    // out of the page's reach; an event's isTrusted only reads it.
    var tapped = [];

    function define(obj, name, get, set) {
        defineProperty(obj, name, { get: get, set: set, enumerable: true, configurable: true });
    }
    function hidden(obj, name, value) {
        defineProperty(obj, name, { value: value, writable: true, enumerable: false, configurable: true });
    }

    if (!Object.prototype.__defineGetter__) {
        hidden(Object.prototype, '__defineGetter__', function (name, fn) {
            defineProperty(this, name, { get: fn, enumerable: true, configurable: true });
        });
    }

    // --- Events ---------------------------------------------------------
    function Event(type, init) {
        this.type = String(type === undefined ? '' : type);
        this.bubbles = !!(init && init.bubbles);
        this.cancelable = !!(init && init.cancelable);
        this.defaultPrevented = false;
        this.target = null;
        this.currentTarget = null;
        this.timeStamp = 0;
        hidden(this, '_stop', false);
    }
    defineProperty(Event.prototype, 'isTrusted', {
        // No array method: a page may have replaced them, and would be handed the list.
        get: function () {
            for (var i = 0; i < tapped.length; i++) if (tapped[i] === this) return true;
            return false;
        },
        enumerable: true, configurable: false
    });
    Event.prototype.initEvent = function (type, bubbles, cancelable) {
        this.type = String(type);
        this.bubbles = !!bubbles;
        this.cancelable = !!cancelable;
    };
    Event.prototype.preventDefault = function () {
        if (this.cancelable) this.defaultPrevented = true;
    };
    Event.prototype.stopPropagation = function () { this._stop = true; };
    Event.prototype.stopImmediatePropagation = function () { this._stop = true; };
    Event.prototype.initMouseEvent = function (type, bubbles, cancelable) { this.initEvent(type, bubbles, cancelable); };
    Event.prototype.initUIEvent = Event.prototype.initMouseEvent;

    // --- Handlers ---------------------------------------------------------
    // The events whose on… property is a handler, and whose on… attribute
    // sets it; on body, those of the window's own events set the window's.
    // (Without a prototype, so that what a page adds to Object's is no event here.)
    function names(list) {
        var out = bare(null);
        for (var i = 0; i < list.length; i++) out[list[i]] = 1;
        return out;
    }
    var HANDLED = names(['click', 'touchstart', 'touchmove', 'touchend', 'touchcancel', 'load', 'error']);
    var WINDOW_ON_BODY = names(['load']);
    function handlerOwner(obj, type) {
        return WINDOW_ON_BODY[type] === 1 && obj.tagName === 'BODY' ? global : obj;
    }
    // A slot holds the handler (a function, an object or null), or the text
    // of an attribute that is compiled when the handler is first asked for.
    function setHandler(obj, type, value, text) {
        var owner = handlerOwner(obj, type);
        if (!owner._on) hidden(owner, '_on', bare(null));
        owner._on[type] = { value: value, text: text };
    }
    function getHandler(obj, type) {
        var owner = handlerOwner(obj, type);
        var slot = owner._on && owner._on[type];
        if (!slot) return null;
        if (slot.text !== null) {
            // The attribute's text is the body of a function of `event`, in
            // the page's global scope, called on the element. One that does
            // not compile is no handler and is reported, as a script's error
            // is; the page goes on. (A compile cut short by the turn's end
            // leaves the text for the next time.)
            var value = null;
            try {
                value = makeFunction('event', slot.text);
            } catch (e) {
                native.report('handler on' + type, String(e));
            }
            slot.value = value;
            slot.text = null;
        }
        return slot.value;
    }
    function defineHandlers(target) {
        for (var type in HANDLED) {
            (function (type) {
                define(target, 'on' + type, function () { return getHandler(this, type); }, function (v) {
                    setHandler(this, type, typeof v === 'function' || (typeof v === 'object' && v !== null) ? v : null, null);
                });
            })(type);
        }
    }
    function handlerOfAttribute(name) {
        var type = name.slice(0, 2) === 'on' ? name.slice(2) : '';
        return HANDLED[type] === 1 ? type : null;
    }

    var Target = {
        addEventListener: function (type, fn) {
            if (typeof fn !== 'function' && !(fn && typeof fn.handleEvent === 'function')) return;
            if (!this._listeners) hidden(this, '_listeners', {});
            var list = this._listeners[type] || (this._listeners[type] = []);
            for (var i = 0; i < list.length; i++) if (list[i] === fn) return;
            list.push(fn);
        },
        removeEventListener: function (type, fn) {
            var list = this._listeners && this._listeners[type];
            if (!list) return;
            for (var i = 0; i < list.length; i++) {
                if (list[i] === fn) { list.splice(i, 1); return; }
            }
        },
        dispatchEvent: function (event) { return dispatch(this, event, false); }
    };
    function mixTarget(obj) {
        for (var k in Target) hidden(obj, k, Target[k]);
    }

    // Only the driver's tap dispatches with `trusted`; whatever the event
    // says of itself, a page's dispatch is not a person's.
    function dispatch(target, event, trusted) {
        if (!(event instanceof Event)) throw new TypeError('not an event');
        event.target = target;
        event._stop = false;
        var path = [target];
        if (event.bubbles && target !== global) {
            for (var n = target.parentNode; n; n = n.parentNode) path.push(n);
            if (path[path.length - 1] === document) path.push(global);
        }
        var failure = null;
        for (var i = 0; i < path.length && !event._stop; i++) {
            var node = path[i];
            event.currentTarget = node;
            var list = node._listeners && node._listeners[event.type];
            var calls = list ? list.slice() : [];
            // Body's window handlers are the window's, not run at the body.
            var handler = handlerOwner(node, event.type) === node ? node['on' + event.type] : null;
            var own = -1;
            if (typeof handler === 'function') {
                own = calls.length;
                calls.push(handler);
            }
            for (var j = 0; j < calls.length; j++) {
                try {
                    var fn = calls[j];
                    if (typeof fn !== 'function') {
                        fn.handleEvent(event);
                    } else if (fn.call(node, event) === false && j === own) {
                        // A handler's false, unlike a listener's, cancels the event.
                        event.preventDefault();
                    }
                } catch (e) {
                    // One listener's error does not keep the event from the
                    // others; the first is reported when the dispatch ends.
                    if (failure === null) failure = { error: e };
                }
            }
        }
        event.currentTarget = null;
        if (event.type === 'click' && !event.defaultPrevented) {
            for (var a = target; a; a = a.parentNode) {
                if (a.nodeType === 1 && a.tagName === 'A' && a.getAttribute('href') !== null) {
                    native.follow(resolve(a.getAttribute('href')), trusted === true);
                    break;
                }
            }
        }
        if (failure) throw failure.error;
        return !event.defaultPrevented;
    }

    // --- Nodes ------------------------------------------------------------
    function resolve(url) { return native.resolve(String(url)); }

    function Node() {}
    mixTarget(Node.prototype);
    function initNode(node, type, name) {
        hidden(node, 'nodeType', type);
        hidden(node, 'nodeName', name);
        hidden(node, 'parentNode', null);
        hidden(node, 'childNodes', []);
    }
    define(Node.prototype, 'firstChild', function () { return this.childNodes[0] || null; });
    define(Node.prototype, 'lastChild', function () { return this.childNodes[this.childNodes.length - 1] || null; });
    define(Node.prototype, 'children', function () {
        var out = [];
        for (var i = 0; i < this.childNodes.length; i++) if (this.childNodes[i].nodeType === 1) out.push(this.childNodes[i]);
        return out;
    });
    define(Node.prototype, 'nextSibling', function () {
        var p = this.parentNode;
        if (!p) return null;
        return p.childNodes[p.childNodes.indexOf(this) + 1] || null;
    });
    define(Node.prototype, 'ownerDocument', function () { return document; });
    function isNode(n) { return n instanceof Node; }
    function detach(child) {
        var p = child.parentNode;
        if (p) {
            var i = p.childNodes.indexOf(child);
            if (i >= 0) p.childNodes.splice(i, 1);
            child.parentNode = null;
        }
    }
    function isAncestor(a, n) {
        for (; n; n = n.parentNode) if (n === a) return true;
        return false;
    }
    Node.prototype.insertBefore = function (child, ref) {
        if (!isNode(child)) throw new TypeError('not a node');
        if (isAncestor(child, this)) throw new Error('HierarchyRequestError');
        detach(child);
        var i = ref ? this.childNodes.indexOf(ref) : -1;
        if (i < 0) this.childNodes.push(child); else this.childNodes.splice(i, 0, child);
        child.parentNode = this;
        if (connected(child)) loadFrames(child);
        return child;
    };
    Node.prototype.appendChild = function (child) { return this.insertBefore(child, null); };
    Node.prototype.removeChild = function (child) {
        if (!isNode(child) || child.parentNode !== this) throw new Error('NotFoundError');
        detach(child);
        return child;
    };
    Node.prototype.hasChildNodes = function () { return this.childNodes.length > 0; };
    function textOf(node) {
        if (node.nodeType === 3) return node.data;
        var out = '';
        for (var i = 0; i < node.childNodes.length; i++) out += textOf(node.childNodes[i]);
        return out;
    }
    function setText(node, text) {
        while (node.childNodes.length) detach(node.childNodes[0]);
        if (text !== '') node.appendChild(document.createTextNode(text));
    }
    define(Node.prototype, 'textContent', function () { return textOf(this); },
           function (v) { setText(this, v === null || v === undefined ? '' : String(v)); });

    function Text(data) {
        initNode(this, 3, '#text');
        this.data = String(data);
    }
    Text.prototype = Object.create(Node.prototype);
    define(Text.prototype, 'nodeValue', function () { return this.data; }, function (v) { this.data = String(v); });

    var VOID = { area: 1, base: 1, br: 1, col: 1, embed: 1, hr: 1, img: 1, input: 1, link: 1, meta: 1,
                 param: 1, source: 1, track: 1, wbr: 1 };

    function Element(name) {
        name = String(name).toLowerCase();
        initNode(this, 1, name.toUpperCase());
        hidden(this, 'tagName', name.toUpperCase());
        hidden(this, 'localName', name);
        hidden(this, '_attrs', []);
        hidden(this, 'style', {});
    }
    Element.prototype = Object.create(Node.prototype);
    Element.prototype.getAttribute = function (name) {
        name = String(name).toLowerCase();
        for (var i = 0; i < this._attrs.length; i++) if (this._attrs[i][0] === name) return this._attrs[i][1];
        return null;
    };
    Element.prototype.hasAttribute = function (name) { return this.getAttribute(name) !== null; };
    Element.prototype.setAttribute = function (name, value) {
        name = String(name).toLowerCase();
        value = String(value);
        var found = false;
        for (var i = 0; i < this._attrs.length; i++) {
            if (this._attrs[i][0] === name) { this._attrs[i][1] = value; found = true; }
        }
        if (!found) this._attrs.push([name, value]);
        if (name === 'style') parseStyle(this.style, value);
        if (name === 'src' && this.tagName === 'IFRAME' && connected(this)) native.navigate(resolve(value), true);
        var type = handlerOfAttribute(name);
        if (type !== null) setHandler(this, type, null, value);
    };
    Element.prototype.removeAttribute = function (name) {
        name = String(name).toLowerCase();
        for (var i = 0; i < this._attrs.length; i++) {
            if (this._attrs[i][0] === name) {
                this._attrs.splice(i, 1);
                var type = handlerOfAttribute(name);
                if (type !== null) setHandler(this, type, null, null);
                return;
            }
        }
    };
    defineHandlers(Element.prototype);
    // The reader's own copy: a page may replace the prototype's.
    var setAttr = Element.prototype.setAttribute;
    define(Element.prototype, 'attributes', function () {
        var out = [];
        for (var i = 0; i < this._attrs.length; i++) out.push({ name: this._attrs[i][0], value: this._attrs[i][1] });
        return out;
    });
    function reflect(prop, attr, isURL) {
        define(Element.prototype, prop, function () {
            var v = this.getAttribute(attr);
            if (v === null) return '';
            return isURL ? resolve(v) : v;
        }, function (v) { this.setAttribute(attr, v); });
    }
    reflect('id', 'id');
    reflect('className', 'class');
    reflect('src', 'src', true);
    reflect('href', 'href', true);
    reflect('name', 'name');
    reflect('type', 'type');
    reflect('title', 'title');
    reflect('width', 'width');
    reflect('height', 'height');
    Element.prototype.click = function () {
        var e = new Event('click', { bubbles: true, cancelable: true });
        this.dispatchEvent(e);
    };
    Element.prototype.getElementsByTagName = function (name) { return byTag(this, name); };

    function serialize(node) {
        if (node.nodeType === 3) {
            var p = node.parentNode;
            if (p && (p.tagName === 'SCRIPT' || p.tagName === 'STYLE')) return node.data;
            return node.data.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
        }
        var name = node.localName;
        var out = '<' + name;
        for (var i = 0; i < node._attrs.length; i++) {
            out += ' ' + node._attrs[i][0] + '="' + node._attrs[i][1].replace(/&/g, '&amp;').replace(/"/g, '&quot;') + '"';
        }
        out += '>';
        if (VOID[name]) return out;
        for (var j = 0; j < node.childNodes.length; j++) out += serialize(node.childNodes[j]);
        return out + '</' + name + '>';
    }
    define(Element.prototype, 'innerHTML', function () {
        var out = '';
        for (var i = 0; i < this.childNodes.length; i++) out += serialize(this.childNodes[i]);
        return out;
    }, function (v) {
        while (this.childNodes.length) detach(this.childNodes[0]);
        var nodes = native.parse(v === null || v === undefined ? '' : String(v));
        for (var i = 0; i < nodes.length; i++) this.appendChild(build(nodes[i]));
    });
    define(Element.prototype, 'outerHTML', function () { return serialize(this); });
    define(Element.prototype, 'innerText', function () { return textOf(this); },
           function (v) { setText(this, v === null || v === undefined ? '' : String(v)); });

    function camel(prop) {
        return prop.replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); });
    }
    function parseStyle(style, text) {
        var parts = String(text).split(';');
        for (var i = 0; i < parts.length; i++) {
            var colon = parts[i].indexOf(':');
            if (colon < 0) continue;
            var key = camel(parts[i].slice(0, colon).replace(/^\s+|\s+$/g, '').toLowerCase());
            if (key) style[key] = parts[i].slice(colon + 1).replace(/^\s+|\s+$/g, '');
        }
    }

    // Builds nodes from the reader's form: a string is text, an array is
    // [name, [[attr, value]...], [children...]].
    function build(form) {
        if (typeof form === 'string') return new Text(form);
        var el = new Element(form[0]);
        for (var i = 0; i < form[1].length; i++) setAttr.call(el, form[1][i][0], form[1][i][1]);
        for (var j = 0; j < form[2].length; j++) {
            var child = build(form[2][j]);
            el.childNodes.push(child);
            child.parentNode = el;
        }
        return el;
    }

    function walk(root, visit) {
        var stack = [root];
        while (stack.length) {
            var n = stack.pop();
            if (visit(n) === false) return;
            for (var i = n.childNodes.length - 1; i >= 0; i--) stack.push(n.childNodes[i]);
        }
    }
    function byTag(root, name) {
        name = String(name).toUpperCase();
        var out = [];
        walk(root, function (n) {
            if (n !== root && n.nodeType === 1 && (name === '*' || n.tagName === name)) out.push(n);
        });
        return out;
    }
    function connected(node) {
        for (var n = node; n; n = n.parentNode) if (n === document) return true;
        return false;
    }
    function loadFrames(root) {
        walk(root, function (n) {
            if (n.nodeType === 1 && n.tagName === 'IFRAME' && n.getAttribute('src') !== null) {
                native.navigate(resolve(n.getAttribute('src')), true);
            }
        });
    }

    // --- Document and window --------------------------------------------
    function Document() {
        initNode(this, 9, '#document');
        this.readyState = 'loading';
        this.cookie = '';
        this.referrer = '';
    }
    Document.prototype = Object.create(Node.prototype);
    defineHandlers(Document.prototype);
    Document.prototype.createElement = function (name) { return new Element(name); };
    Document.prototype.createTextNode = function (data) { return new Text(data); };
    Document.prototype.createEvent = function () { return new Event(''); };
    Document.prototype.getElementById = function (id) {
        id = String(id);
        var found = null;
        walk(this, function (n) {
            if (n.nodeType === 1 && n.getAttribute('id') === id) { found = n; return false; }
        });
        return found;
    };
    Document.prototype.getElementsByTagName = function (name) { return byTag(this, name); };
    define(Document.prototype, 'documentElement', function () { return this.childNodes[0] || null; });
    function part(name) {
        var root = document.childNodes[0];
        if (!root) return null;
        for (var i = 0; i < root.childNodes.length; i++) if (root.childNodes[i].localName === name) return root.childNodes[i];
        return null;
    }
    define(Document.prototype, 'head', function () { return part('head'); });
    define(Document.prototype, 'body', function () { return part('body'); });
    define(Document.prototype, 'title', function () {
        var t = byTag(this, 'title')[0];
        return t ? textOf(t) : '';
    });
    define(Document.prototype, 'URL', function () { return native.documentURL(); });

    var document = new Document();
    var location = {};
    define(location, 'href', function () { return native.documentURL(); },
           function (v) { native.navigate(resolve(v), false); });
    hidden(location, 'assign', function (v) { native.navigate(resolve(v), false); });
    hidden(location, 'replace', function (v) { native.navigate(resolve(v), false); });
    hidden(location, 'reload', function () { native.navigate(native.documentURL(), false); });
    hidden(location, 'toString', function () { return native.documentURL(); });

    mixTarget(global);
    defineHandlers(global);
    hidden(global, 'window', global);
    hidden(global, 'self', global);
    hidden(global, 'document', document);
    define(global, 'location', function () { return location; }, function (v) { native.navigate(resolve(v), false); });
    define(document, 'location', function () { return location; }, function (v) { native.navigate(resolve(v), false); });
    hidden(global, 'navigator', { userAgent: native.userAgent, language: 'en-US', platform: 'iPhone' });
    hidden(global, 'console', { log: function () {}, warn: function () {}, error: function () {} });
    hidden(global, 'Event', Event);
    hidden(global, 'Node', Node);
    hidden(global, 'HTMLElement', Element);
    define(global, 'innerWidth', function () { return native.viewSize()[0]; });
    define(global, 'innerHeight', function () { return native.viewSize()[1]; });

    function addTimer(fn, ms, args, repeats) {
        if (typeof fn !== 'function') fn = String(fn);
        var id = nextTimer++;
        if (!native.setTimer(id, Number(ms) || 0, repeats)) return 0;
        timers[id] = { fn: fn, args: args, repeats: repeats };
        return id;
    }
    function removeTimer(id) {
        id = Number(id);
        if (timers[id]) {
            delete timers[id];
            native.clearTimer(id);
        }
    }
    hidden(global, 'setTimeout', function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), false); });
    hidden(global, 'setInterval', function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), true); });
    hidden(global, 'clearTimeout', removeTimer);
    hidden(global, 'clearInterval', removeTimer);

    // --- Entry points of the web view ------------------------------------
    var reading = [];
    function attach(parent, child) {
        parent.childNodes.push(child);
        child.parentNode = parent;
        if (child.nodeType === 1 && child.tagName === 'IFRAME' && connected(child)) loadFrames(child);
    }
    function fire(target, type, bubbles) {
        var e = new Event(type, { bubbles: bubbles, cancelable: false });
        dispatch(target, e, false);
    }
    function px(v) {
        var m = /^\s*(-?\d+(\.\d+)?)(px)?\s*$/.exec(v === undefined || v === null ? '' : String(v));
        return m ? Number(m[1]) : null;
    }
    function background(el) {
        var s = el.style;
        var v = s.backgroundColor || s.background || el.getAttribute('bgcolor') || '';
        return String(v);
    }
    function shown(el) {
        for (var n = el; n && n.nodeType === 1; n = n.parentNode) {
            if (n.style.display === 'none' || n.style.visibility === 'hidden') return false;
        }
        return true;
    }
    return {
        // The document is put together as it is read: each call adds nodes
        // in document order up to and including the next script element,
        // whose [src or null, text] it answers, so a script sees what comes
        // before it; 'null' when the document is complete. Nodes go under
        // the element they were written in, even if a script has moved it.
        begin: function (tree) {
            var html = new Element(tree[0]);
            for (var i = 0; i < tree[1].length; i++) setAttr.call(html, tree[1][i][0], tree[1][i][1]);
            document.childNodes.push(html);
            html.parentNode = document;
            reading = [{ form: tree, next: 0, element: html }];
        },
        advance: function () {
            while (reading.length) {
                var top = reading[reading.length - 1];
                if (top.next >= top.form[2].length) { reading.pop(); continue; }
                var form = top.form[2][top.next++];
                if (typeof form === 'string') {
                    attach(top.element, new Text(form));
                    continue;
                }
                var el = new Element(form[0]);
                for (var i = 0; i < form[1].length; i++) setAttr.call(el, form[1][i][0], form[1][i][1]);
                if (el.tagName === 'SCRIPT') {
                    for (var j = 0; j < form[2].length; j++) attach(el, build(form[2][j]));
                    attach(top.element, el);
                    var src = el.getAttribute('src');
                    return stringify(src === null ? [null, textOf(el)] : [resolve(src), '']);
                }
                attach(top.element, el);
                reading.push({ form: form, next: 0, element: el });
            }
            return 'null';
        },
        contentLoaded: function () {
            document.readyState = 'interactive';
            fire(document, 'DOMContentLoaded', true);
        },
        loaded: function () {
            document.readyState = 'complete';
            fire(global, 'load', false);
        },
        timer: function (id) {
            var t = timers[id];
            if (!t) return;
            if (!t.repeats) delete timers[id];
            if (typeof t.fn === 'function') t.fn.apply(global, t.args); else (0, eval)(t.fn);
        },
        tap: function (id) {
            var el = document.getElementById(id);
            if (!el) return false;
            var types = ['touchstart', 'touchend', 'click'];
            var events = [];
            for (var i = 0; i < types.length; i++) events[i] = new Event(types[i], { bubbles: true, cancelable: true });
            tapped = [events[0], events[1], events[2]];
            for (var j = 0; j < events.length; j++) dispatch(el, events[j], true);
            return true;
        },
        box: function (id) {
            var el = document.getElementById(id);
            if (!el) return 'null';
            var s = el.style;
            return stringify([px(s.left), px(s.top), px(s.width), px(s.height)]);
        },
        layout: function () {
            var body = document.body;
            var out = { width: null, height: null, background: '', boxes: [] };
            if (!body) return stringify(out);
            out.width = px(body.style.width);
            out.height = px(body.style.height);
            out.background = background(body);
            walk(body, function (n) {
                if (n === body || n.nodeType !== 1 || !shown(n) || n.style.position !== 'absolute') return;
                var box = [px(n.style.left), px(n.style.top), px(n.style.width), px(n.style.height), background(n)];
                if (box[0] !== null && box[1] !== null && box[2] !== null && box[3] !== null && box[4]) out.boxes.push(box);
            });
            return stringify(out);
        }
    };
})
)SHIM";
