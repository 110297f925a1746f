'use strict';
// Checks the relay link against the SignalR JSON hub protocol as the official client library speaks it:
//   1. every frame the client writes (handshake, authentication request, events, outage report) is parsed by the
//      library's hub protocol and must come out as the intended messages;
//   2. frames written by the library (handshake reply, invocations, pings, closes) are fed to the client, which
//      must act on them as the relay link should;
//   3. the development relay speaks to a client that uses the library's own writers and parsers;
//   4. an idle authenticated client survives the library's own time-outs: a hub drops a client that has written
//      nothing for 30 s, whatever the hub sends.
//
// Usage: node signalr-interop.js --peer PATH-TO-kv-interop-peer --relay PATH-TO-kestovan-devrelay
// Exits 77 (skipped) when the library is not installed: npm ci --prefix Tests/Interop

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');

let signalr;
let HandshakeProtocol;
let TextMessageFormat;
try {
	signalr = require('@microsoft/signalr');
	({ HandshakeProtocol } = require('@microsoft/signalr/dist/cjs/HandshakeProtocol'));
	({ TextMessageFormat } = require('@microsoft/signalr/dist/cjs/TextMessageFormat'));
} catch (error) {
	console.log('SKIP: @microsoft/signalr is not installed; run: npm ci --prefix Tests/Interop');
	process.exit(77);
}
const { JsonHubProtocol, MessageType, LogLevel } = signalr;

function argument(name) {
	const index = process.argv.indexOf(name);
	if (index < 0 || index + 1 >= process.argv.length) {
		console.error(`missing ${name} PATH`);
		process.exit(2);
	}
	return process.argv[index + 1];
}
const peerPath = argument('--peer');
const relayPath = argument('--relay');

const RS = TextMessageFormat.RecordSeparator;
const TOKEN = 'interop-secret-token';
const hub = new JsonHubProtocol();

let passed = 0;
let failed = 0;
async function check(name, body) {
	try {
		await body();
		passed++;
		console.log(`ok - ${name}`);
	} catch (error) {
		failed++;
		console.log(`not ok - ${name}\n    ${String(error && error.stack || error).split('\n').join('\n    ')}`);
	}
}

/** A logger for parseMessages that keeps whatever the library complains about. */
function recordingLogger() {
	const entries = [];
	return {
		entries,
		log(level, message) {
			if (level >= LogLevel.Warning) {
				entries.push(`${LogLevel[level]}: ${message}`);
			}
		},
	};
}

/** Parses one or more complete records with the library; fails on anything it logs as a problem. */
function parse(records) {
	const logger = recordingLogger();
	const messages = hub.parseMessages(records, logger);
	assert.deepStrictEqual(logger.entries, [], 'the library logged problems');
	return messages;
}

function expectEvent(message, topic, data) {
	assert.strictEqual(message.type, MessageType.Invocation);
	assert.strictEqual(message.target, 'ProcessEvent');
	assert.strictEqual(message.invocationId, undefined, 'no completion is expected, so no invocation id');
	assert.strictEqual(message.arguments.length, 1);
	assert.deepStrictEqual(Object.keys(message.arguments[0]), ['Topic', 'Data']);
	assert.strictEqual(message.arguments[0].Topic, topic);
	assert.deepStrictEqual(message.arguments[0].Data, data);
	// Member order is part of the format.
	assert.deepStrictEqual(JSON.stringify(message.arguments[0].Data), JSON.stringify(data));
}

// ---------------------------------------------------------------------------------------------------------------
// 1. What the client writes

async function clientFrames() {
	const run = spawnSync(peerPath, ['emit'], { maxBuffer: 16 << 20 });
	assert.strictEqual(run.status, 0, `peer failed: ${run.stderr}`);
	const text = run.stdout.toString('utf8');
	const records = TextMessageFormat.parse(text);

	await check('the client stream is 8 complete records', () => {
		assert.strictEqual(records.length, 8);
	});

	const handshake = new HandshakeProtocol().writeHandshakeRequest({ protocol: 'json', version: 1 });
	await check('each session opens with exactly the handshake request the library writes', () => {
		assert.strictEqual(records[0] + RS, handshake);
		assert.strictEqual(records[5] + RS, handshake);
	});

	const messages = parse([1, 2, 3, 4, 6, 7].map((index) => records[index] + RS).join(''));
	await check('every other record parses as one invocation message', () => {
		assert.strictEqual(messages.length, 6);
	});

	const authRequest = {
		ClientVersion: '0.1.0',
		GameKey: 'ut4',
		Token: TOKEN,
		DisabledRemoteCommands: ['kick', 'restartprocess'],
	};
	await check('authentication request', () => {
		expectEvent(messages[0], 'v1/kestovan/authentication/request', authRequest);
		expectEvent(messages[4], 'v1/kestovan/authentication/request', authRequest);
	});

	await check('chat event with quotes, backslashes and characters outside ASCII', () => {
		expectEvent(messages[1], 'v1/player/chat', {
			PlayerName: 'Ann',
			PlayerIp: '10.0.0.5',
			PlayerGuid: '0123456789abcdef',
			Message: 'h\u00e9llo "quoted" back\\slash \u{1F600}',
		});
	});

	await check('an event without payload carries an empty Data object', () => {
		expectEvent(messages[2], 'v1/server/players/sync', {});
	});

	await check('numbers, flags, empty texts, arrays and nested objects', () => {
		expectEvent(messages[3], 'v1/match/state/delta', {
			Big: 9007199254740993,
			Ratio: 0.25,
			Resync: true,
			Over: false,
			Empty: '',
			Tags: ['a', 'b c'],
			Scores: [3, 0, -2],
			Players: [{ Name: 'Bob', Team: 1 }, { Name: 'Cy', Team: -1 }],
			Nested: { Deeper: {} },
		});
		// A JavaScript relay rounds integers beyond 2^53; the text itself is exact.
		assert.ok(records[4].includes('"Big":9007199254740993'));
	});

	await check('outage report after the second authentication', () => {
		expectEvent(messages[5], 'v1/kestovan/connection/reestablished', {
			Reason: 'transport_closed',
			Attempts: 1,
			DowntimeSeconds: 119,
			PreviousServerVersion: 'relay-1',
		});
	});
}

// ---------------------------------------------------------------------------------------------------------------
// 2. What the client makes of frames the library writes

const handshakeReply = TextMessageFormat.write(JSON.stringify({}));
function invocation(target, payload, extra) {
	return hub.writeMessage(Object.assign({ type: MessageType.Invocation, target, arguments: [payload] }, extra || {}));
}
const authOk = invocation('v1/kestovan/authentication/response', {
	Success: true,
	ServerVersion: 'relay-js',
	RelayNoticeRepeatMinutes: 90,
});
const ping = hub.writeMessage({ type: MessageType.Ping });
const close = hub.writeMessage({ type: MessageType.Close });
const closeWithError = (error) => hub.writeMessage({ type: MessageType.Close, error, allowReconnect: true });

/** Runs the peer on relay bytes; returns its report grouped by kind. */
function feed(bytes, chunk) {
	const run = spawnSync(peerPath, chunk ? ['feed', String(chunk)] : ['feed'], { input: Buffer.from(bytes, 'utf8') });
	assert.strictEqual(run.status, 0, `peer failed: ${run.stderr}`);
	const lines = run.stdout.toString('utf8').split('\n').filter((line) => line.length > 0).map((line) => JSON.parse(line));
	return {
		events: lines.filter((line) => line.kind === 'event'),
		infos: lines.filter((line) => line.kind === 'log' && line.level === 'info').map((line) => line.text),
		errors: lines.filter((line) => line.kind === 'log' && line.level === 'error').map((line) => line.text),
		sent: lines.filter((line) => line.kind === 'sent').map((line) => line.frame),
		end: lines.find((line) => line.kind === 'end'),
	};
}

const Down = 0;
const Ready = 4;

const inbound = [
	['v1/discord/chatmessage', { Username: 'Ann', Message: 'h\u00e9llo from Discord \u{1F600}' }],
	['v1/kestovan/discord/chat', { Username: 'Ann', Message: 'hi' }],
	['v1/kestovan/web/chat', { Username: 'Web User', Message: 'from the portal' }],
	['v1/kestovan/network/chat', { OriginServer: 'EU #2', Username: 'Bob', Message: 'gg' }],
	['v1/kestovan/admin/kick', { PlayerName: 'Bob' }],
	['v1/kestovan/admin/switchmap', { MapName: 'Arena-1', GameClass: '/Script/Mode.Rules' }],
	['v1/kestovan/command/commands', {}],
	['v1/kestovan/settings/relay-notice', { RepeatMinutes: 120 }],
];

async function libraryFrames() {
	const session =
		handshakeReply +
		authOk +
		inbound.map(([topic, payload]) => invocation(topic, payload)).join('') +
		ping +
		// Members the client does not use are harmless.
		invocation('v1/kestovan/web/chat', { Username: 'Id', Message: 'with an id' }, { invocationId: '7', streamIds: [] }) +
		hub.writeMessage({ type: MessageType.StreamItem, invocationId: '7', item: 1 }) +
		hub.writeMessage({ type: MessageType.Completion, invocationId: '7', result: 1 }) +
		ping +
		close +
		invocation('v1/kestovan/web/chat', { Username: 'Late', Message: 'after the close' });

	for (const chunk of [0, 1, 7]) {
		await check(`inbound events and a close, read ${chunk ? `${chunk} bytes at a time` : 'at once'}`, () => {
			const report = feed(session, chunk);
			const expected = [['v1/kestovan/internal/authenticated', { Success: true, ServerVersion: 'relay-js', RelayNoticeRepeatMinutes: 90 }]]
				.concat(inbound)
				.concat([['v1/kestovan/web/chat', { Username: 'Id', Message: 'with an id' }], ['v1/kestovan/internal/lost', undefined]]);
			assert.deepStrictEqual(
				report.events.map((event) => [event.topic, event.data]),
				expected,
			);
			assert.ok(report.infos.includes('authenticated with the relay'), report.infos.join('\n'));
			assert.ok(report.infos.includes('connection lost (closed)'), report.infos.join('\n'));
			assert.deepStrictEqual(report.errors, []);
			assert.strictEqual(report.end.state, Down);
			assert.strictEqual(report.end.reason, 'closed');
			assert.strictEqual(report.end.noticeMinutes, 90);
			assert.strictEqual(report.sent.length, 2);
		});
	}

	await check('pings keep the session as it is', () => {
		const report = feed(handshakeReply + authOk + ping + ping + ping);
		assert.deepStrictEqual(report.events.map((event) => event.topic), ['v1/kestovan/internal/authenticated']);
		assert.strictEqual(report.end.state, Ready);
	});

	await check('a close with an error ends the session with that error as the reason', () => {
		const report = feed(handshakeReply + authOk + closeWithError('relay maintenance'));
		assert.ok(report.infos.includes('connection lost (relay maintenance)'), report.infos.join('\n'));
		assert.strictEqual(report.end.reason, 'relay maintenance');
		assert.strictEqual(report.end.state, Down);
	});

	await check('the going-away announcement names the loss that follows', () => {
		const report = feed(handshakeReply + authOk + invocation('v1/kestovan/gateway/shutdown', {}) + close);
		assert.ok(report.infos.includes('the relay announced it is going away'), report.infos.join('\n'));
		assert.ok(report.events.some((event) => event.topic === 'v1/kestovan/gateway/shutdown'));
		assert.ok(report.infos.includes('connection lost (server_shutdown)'), report.infos.join('\n'));
		assert.strictEqual(report.end.reason, 'server_shutdown');
	});

	await check('a refusal that is not retryable stops the client for good', () => {
		const refusal = invocation('v1/kestovan/authentication/response', { Success: false, Retryable: false, Reason: 'token revoked' });
		const report = feed(handshakeReply + refusal);
		assert.ok(
			report.errors.includes('RELAY REFUSED THIS SERVER: token revoked. Not reconnecting. Fix it, then restart the server.'),
			report.errors.join('\n'),
		);
		assert.strictEqual(report.end.refused, true);
		assert.strictEqual(report.end.reason, 'authentication_rejected');
	});

	await check('the handshake reply the client accepts is one the library accepts', () => {
		const [remaining, response] = new HandshakeProtocol().parseHandshakeResponse(handshakeReply + authOk);
		assert.strictEqual(response.error, undefined);
		assert.strictEqual(remaining, authOk);
	});
}

// ---------------------------------------------------------------------------------------------------------------
// 3. The development relay, spoken to with the library's writers and parsers

/** Collects records from a socket and hands them out one by one. */
class RecordReader {
	constructor(socket) {
		this.buffer = '';
		this.closed = false;
		this.wake = null;
		socket.setEncoding('utf8');
		socket.on('data', (data) => {
			this.buffer += data;
			this.notify();
		});
		socket.on('close', () => {
			this.closed = true;
			this.notify();
		});
		socket.on('error', () => {});
	}
	notify() {
		if (this.wake) {
			const wake = this.wake;
			this.wake = null;
			wake();
		}
	}
	/** The next record with its separator, or null once the stream closed. */
	async next(timeoutMs = 10000) {
		const deadline = Date.now() + timeoutMs;
		for (;;) {
			const end = this.buffer.indexOf(RS);
			if (end >= 0) {
				const record = this.buffer.slice(0, end + 1);
				this.buffer = this.buffer.slice(end + 1);
				return record;
			}
			if (this.closed) {
				return null;
			}
			const left = deadline - Date.now();
			if (left <= 0) {
				throw new Error('no record in time');
			}
			await new Promise((resolve) => {
				const timer = setTimeout(resolve, left);
				this.wake = () => {
					clearTimeout(timer);
					resolve();
				};
			});
		}
	}
	/** The next message that is not a ping, counting the pings met on the way. */
	async nextMessage() {
		for (;;) {
			const record = await this.next();
			if (record === null) {
				return null;
			}
			const [message] = parse(record);
			if (message.type === MessageType.Ping) {
				this.pings = (this.pings || 0) + 1;
				continue;
			}
			return message;
		}
	}
}

function startRelay(args, env) {
	const child = spawn(relayPath, args, { env: Object.assign({}, process.env, env), stdio: ['ignore', 'pipe', 'pipe'] });
	const relay = { child, stdout: '', stderr: '' };
	child.stdout.setEncoding('utf8');
	child.stderr.setEncoding('utf8');
	child.stdout.on('data', (data) => (relay.stdout += data));
	child.stderr.on('data', (data) => (relay.stderr += data));
	relay.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
	relay.port = new Promise((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error(`the relay did not start:\n${relay.stderr}`)), 10000);
		child.stderr.on('data', () => {
			const match = /listening on 127\.0\.0\.1:(\d+)/.exec(relay.stderr);
			if (match) {
				clearTimeout(timer);
				resolve(Number(match[1]));
			}
		});
	});
	return relay;
}

async function openClient(port, token) {
	const socket = net.connect(port, '127.0.0.1');
	await new Promise((resolve, reject) => {
		socket.once('connect', resolve);
		socket.once('error', reject);
	});
	const reader = new RecordReader(socket);
	socket.write(new HandshakeProtocol().writeHandshakeRequest({ protocol: 'json', version: 1 }));
	const reply = await reader.next();
	const [remaining, response] = new HandshakeProtocol().parseHandshakeResponse(reply);
	assert.strictEqual(remaining, null);
	assert.strictEqual(response.error, undefined);
	assert.strictEqual(reply, '{}' + RS);
	socket.write(
		hub.writeMessage({
			type: MessageType.Invocation,
			target: 'ProcessEvent',
			arguments: [
				{
					Topic: 'v1/kestovan/authentication/request',
					Data: { ClientVersion: '0.1.0', GameKey: 'ut4', Token: token, DisabledRemoteCommands: [] },
				},
			],
		}),
	);
	const answer = await reader.nextMessage();
	assert.strictEqual(answer.type, MessageType.Invocation);
	assert.strictEqual(answer.target, 'v1/kestovan/authentication/response');
	return { socket, reader, response: answer.arguments[0] };
}

async function devRelay() {
	const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-devrelay-'));
	const script = path.join(directory, 'script.txt');
	fs.writeFileSync(
		script,
		[
			'# what a demo would do',
			'await-servers',
			'discord Ann "h\u00e9llo world"',
			'network "EU #2" Bob gg',
			'kick name=Bob',
			'switchmap Arena-1 game=/Script/Mode.Rules options=A=1,B=2',
			'command commands',
			'notice 120',
			'shutdown',
			'await v1/player/chat',
			'close relay going down',
			'wait 0.2',
		].join('\n'),
	);
	const relay = startRelay(
		['--port', '0', '--notice-minutes', '90', '--ping-seconds', '0.2', '--script', script, '--exit-after-script', '--duration', '30', '--json', '--expect', 'v1/player/chat'],
		{ KESTOVAN_TOKEN: TOKEN },
	);
	let port;
	await check('the development relay starts', async () => {
		port = await relay.port;
	});
	if (!port) {
		relay.child.kill();
		return;
	}

	await check('a wrong token is refused for good, with a reason', async () => {
		const client = await openClient(port, 'not-the-token');
		assert.strictEqual(client.response.Success, false);
		assert.strictEqual(client.response.Retryable, false);
		assert.strictEqual(typeof client.response.Reason, 'string');
		assert.ok(client.response.Reason.length > 0);
		client.socket.destroy();
	});

	const client = await openClient(port, TOKEN).catch((error) => error);
	await check('the right token is accepted, with the notice period', () => {
		assert.ok(!(client instanceof Error), String(client && client.stack));
		assert.strictEqual(client.response.Success, true);
		assert.strictEqual(client.response.RelayNoticeRepeatMinutes, 90);
		assert.strictEqual(typeof client.response.ServerVersion, 'string');
	});
	if (client instanceof Error) {
		relay.child.kill();
		return;
	}

	const received = [];
	for (let index = 0; index < 7; index++) {
		const message = await client.reader.nextMessage().catch(() => null);
		if (message === null) {
			break;
		}
		received.push(message);
	}
	await check('scripted events arrive as invocations of their topics', () => {
		const expected = [
			['v1/discord/chatmessage', { Username: 'Ann', Message: 'h\u00e9llo world' }],
			['v1/kestovan/network/chat', { OriginServer: 'EU #2', Username: 'Bob', Message: 'gg' }],
			['v1/kestovan/admin/kick', { PlayerName: 'Bob' }],
			['v1/kestovan/admin/switchmap', { MapName: 'Arena-1', GameClass: '/Script/Mode.Rules', Options: 'A=1,B=2' }],
			['v1/kestovan/command/commands', {}],
			['v1/kestovan/settings/relay-notice', { RepeatMinutes: 120 }],
			['v1/kestovan/gateway/shutdown', {}],
		];
		assert.deepStrictEqual(
			received.map((message) => [message.type, message.target, message.arguments]),
			expected.map(([topic, payload]) => [MessageType.Invocation, topic, [payload]]),
		);
	});

	// The relay pings every 0.2 s; with nothing else due before the chat event below, the next record is one.
	if (!client.reader.pings) {
		const record = await client.reader.next().catch(() => null);
		if (record !== null && parse(record)[0].type === MessageType.Ping) {
			client.reader.pings = 1;
		}
	}
	// The script waits for a chat event before it closes the session.
	client.socket.write(
		hub.writeMessage({
			type: MessageType.Invocation,
			target: 'ProcessEvent',
			arguments: [{ Topic: 'v1/player/chat', Data: { PlayerName: 'Bob', Message: 'hi there' } }],
		}),
	);
	const closing = await client.reader.nextMessage().catch((error) => error);
	await check('the relay pings, then closes with the error given', async () => {
		assert.ok(client.reader.pings >= 1, 'no ping seen');
		assert.ok(closing && closing.type === MessageType.Close, JSON.stringify(closing));
		assert.strictEqual(closing.error, 'relay going down');
		assert.strictEqual(await client.reader.next(), null, 'the stream stays open after the close');
	});

	const code = await Promise.race([relay.exited, new Promise((resolve) => setTimeout(() => resolve('timeout'), 15000))]);
	if (code === 'timeout') {
		relay.child.kill();
	}
	await check('the relay stops after its script and reports the expected topic as seen', () => {
		assert.strictEqual(code, 0, relay.stderr);
	});
	await check('the relay prints events as JSON lines and never shows the token', () => {
		const lines = relay.stdout.split('\n').filter((line) => line.length > 0).map((line) => JSON.parse(line));
		const auth = lines.filter((line) => line.topic === 'v1/kestovan/authentication/request');
		assert.strictEqual(auth.length, 2);
		assert.ok(auth.every((line) => line.data.Token === '<redacted>'));
		assert.ok(lines.some((line) => line.topic === 'v1/player/chat' && line.data.Message === 'hi there'));
		assert.ok(!relay.stdout.includes(TOKEN) && !relay.stderr.includes(TOKEN));
		assert.ok(!relay.stdout.includes('not-the-token') && !relay.stderr.includes('not-the-token'));
	});
	client.socket.destroy();

	const missing = startRelay(['--port', '0', '--duration', '0.3', '--expect', 'v1/never/sent'], {});
	const missingCode = await missing.exited;
	await check('an expected topic that never came makes the exit code 1', () => {
		assert.strictEqual(missingCode, 1, missing.stderr);
		assert.ok(missing.stderr.includes('expected topic NOT received: v1/never/sent'));
	});
	fs.rmSync(directory, { recursive: true, force: true });
}

// ---------------------------------------------------------------------------------------------------------------
// 4. An idle link, judged by the library's own time-out

// The client's clock runs this much faster than real time; the library's time-outs are shortened by as much.
const SCALE = 10;
// The standard client time-out of a hub (30 s) and keep-alive interval (15 s), scaled.
const TIMEOUT_MS = 30000 / SCALE;
const KEEPALIVE_MS = 15000 / SCALE;
const IDLE_SECONDS = 7;

/**
 * The hub's end of a TCP session: answers the client's handshake and authentication, then hands every record the
 * client writes to a HubConnection of the library, and writes the library's pings back to the client. The
 * HubConnection's server time-out watches the client exactly as a hub's client time-out does.
 */
function hubSide(socket) {
	const side = { closedWith: undefined, pings: 0, records: 0, hub: null, started: null };
	let step = 0;
	let buffer = '';
	let handshaken = false;
	const connection = {
		features: {},
		connectionId: 'idle',
		baseUrl: 'tcp://127.0.0.1',
		onreceive: null,
		onclose: null,
		async start() {},
		async send(data) {
			// The library's own handshake request is answered here; the client already had its handshake.
			if (!handshaken) {
				handshaken = true;
				setImmediate(() => connection.onreceive('{}' + RS));
				return;
			}
			if (!socket.destroyed) {
				socket.write(data);
			}
		},
		async stop(error) {
			if (side.closedWith === undefined) {
				side.closedWith = error || new Error('stopped');
				socket.destroy();
				connection.onclose(error);
			}
		},
	};
	const quiet = { log() {} };
	socket.setEncoding('utf8');
	socket.on('error', () => {});
	socket.on('data', (data) => {
		buffer += data;
		for (let end = buffer.indexOf(RS); end >= 0; end = buffer.indexOf(RS)) {
			const record = buffer.slice(0, end + 1);
			buffer = buffer.slice(end + 1);
			if (step === 0) {
				step = 1;
				socket.write('{}' + RS);
			} else if (step === 1) {
				step = 2;
				const [request] = parse(record);
				assert.strictEqual(request.arguments[0].Topic, 'v1/kestovan/authentication/request');
				socket.write(invocation('v1/kestovan/authentication/response', { Success: true }));
				side.hub = signalr.HubConnection.create(connection, quiet, new JsonHubProtocol(), undefined, TIMEOUT_MS, KEEPALIVE_MS);
				side.hub.on('ProcessEvent', () => {});
				side.started = side.hub.start();
			} else {
				side.records++;
				if (parse(record)[0].type === MessageType.Ping) {
					side.pings++;
				}
				side.started.then(() => connection.onreceive(record));
			}
		}
	});
	return side;
}

async function listenOnce() {
	const server = net.createServer();
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	const accepted = new Promise((resolve) => server.once('connection', resolve));
	return { server, port: server.address().port, accepted };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function idleLink() {
	// The client, idle after authentication, and beside it a silent client that shows the time-out bites.
	const live = await listenOnce();
	const silent = await listenOnce();
	const peer = spawn(peerPath, ['live', String(live.port), String(SCALE), String(IDLE_SECONDS)], { stdio: ['ignore', 'pipe', 'pipe'] });
	let peerOut = '';
	peer.stdout.setEncoding('utf8');
	peer.stdout.on('data', (data) => (peerOut += data));
	const peerExit = new Promise((resolve) => peer.on('exit', resolve));
	const mute = net.connect(silent.port, '127.0.0.1');
	mute.on('error', () => {});
	mute.on('connect', () => {
		mute.write(new HandshakeProtocol().writeHandshakeRequest({ protocol: 'json', version: 1 }));
		mute.write(hub.writeMessage({ type: MessageType.Invocation, target: 'ProcessEvent', arguments: [{ Topic: 'v1/kestovan/authentication/request', Data: {} }] }));
	});

	const [liveSocket, silentSocket] = await Promise.all([live.accepted, silent.accepted]);
	const client = hubSide(liveSocket);
	const control = hubSide(silentSocket);
	await sleep((IDLE_SECONDS - 0.5) * 1000);

	await check('a client that writes nothing after authentication is dropped by the library\'s time-out', () => {
		assert.ok(control.closedWith instanceof Error, 'the silent client was not dropped');
		assert.ok(/Server timeout elapsed/.test(control.closedWith.message), control.closedWith.message);
	});
	await check(`the idle client outlives the library's time-out ${Math.floor((IDLE_SECONDS * SCALE) / 30)} times over`, () => {
		assert.strictEqual(client.closedWith, undefined, String(client.closedWith));
		assert.strictEqual(client.hub && client.hub.state, signalr.HubConnectionState.Connected);
		const expected = Math.floor(((IDLE_SECONDS - 0.5) * SCALE) / 15);
		assert.ok(client.pings >= expected - 1, `${client.pings} pings, about ${expected} expected`);
		assert.strictEqual(client.records, client.pings, 'an idle client writes nothing but pings');
	});

	await peerExit;
	mute.destroy();
	live.server.close();
	silent.server.close();
	await check('the idle client stays ready and never loses its link', () => {
		const lines = peerOut.split('\n').filter((line) => line.length > 0).map((line) => JSON.parse(line));
		const end = lines.find((line) => line.kind === 'end');
		const infos = lines.filter((line) => line.kind === 'log' && line.level === 'info').map((line) => line.text);
		assert.strictEqual(end.state, Ready, infos.join('\n'));
		assert.ok(!infos.some((line) => line.startsWith('connection lost')), infos.join('\n'));
		assert.deepStrictEqual(lines.filter((line) => line.kind === 'log' && line.level === 'error'), []);
	});
}

(async () => {
	try {
		await clientFrames();
		await libraryFrames();
		await devRelay();
		await idleLink();
	} catch (error) {
		failed++;
		console.log(`not ok - the checks could not run\n    ${error && error.stack || error}`);
	}
	console.log(`${passed} passed, ${failed} failed`);
	process.exit(failed === 0 ? 0 : 1);
})();
