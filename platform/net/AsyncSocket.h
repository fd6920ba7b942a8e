#pragma once
// CAsyncSocket: a non-blocking socket whose network events arrive as calls of its On...
// handlers on the thread that created it (through that thread's message loop), as the class
// library's asynchronous socket does.
//
// Events are re-enabled the way the handlers expect: after OnReceive the next one comes only
// once Receive has been called again; OnSend comes once after a Send that would have blocked;
// OnConnect and OnClose come once each. The socket object must be closed (or destroyed) on
// its creating thread.
//
// A connected stream can be turned into a TLS client connection with StartTls: the handshake
// runs on the notifications, OnTlsReady reports its end, and from then on Send and Receive
// carry the protected data. The server's certificate is checked against the system's trust
// store (or the file given with SetTlsTrustFile) and against the host name.

#include "WinSock.h"

#include <cstdint>
#include <string>
#include <vector>

class CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Makes the socket (non-blocking; IPv4, made anew for IPv6 when a connection needs it), binds
    // it to the port (0: any) and asks for the events. FALSE with the socket error set.
    BOOL Create(UINT socketPort = 0, int socketType = SOCK_STREAM, long events = FD_ALL_EVENTS,
                LPCTSTR socketAddress = nullptr);
    BOOL AsyncSelect(long events = FD_ALL_EVENTS);
    // Resolves the host (a name, an IPv4 or an IPv6 address) and starts the connection to its
    // first address; when that fails the next one is tried before OnConnect reports the failure.
    // FALSE with WSAEWOULDBLOCK when it goes on in the background (OnConnect follows), FALSE with
    // another code on failure, TRUE when connected at once (OnConnect follows as well).
    BOOL Connect(LPCTSTR hostAddress, UINT hostPort);
    // Bytes sent, or SOCKET_ERROR (WSAEWOULDBLOCK: try again after OnSend).
    int Send(const void* buf, int len, int flags = 0);
    // Bytes received (0: the peer closed), or SOCKET_ERROR (WSAEWOULDBLOCK: nothing yet).
    int Receive(void* buf, int len, int flags = 0);
    BOOL ShutDown(int how = 1);
    virtual void Close();
    static int GetLastError() { return WSAGetLastError(); }

    // TLS on the connected stream (client side); serverName is checked against the certificate.
    // FALSE with a socket error when it cannot start; otherwise OnTlsReady follows.
    BOOL StartTls(const char* serverName);
    BOOL IsTls() const { return m_tlsState == TlsState::Ready; }
    // The text of the last TLS failure (empty when none).
    const std::string& GetTlsError() const { return m_tlsError; }

    SOCKET m_hSocket = INVALID_SOCKET;

    virtual void OnReceive(int errorCode);
    virtual void OnSend(int errorCode);
    virtual void OnOutOfBandData(int errorCode);
    virtual void OnAccept(int errorCode);
    virtual void OnConnect(int errorCode);
    virtual void OnClose(int errorCode);
    // The end of the TLS handshake: 0, or a socket error (WSAECONNABORTED for a refused one).
    virtual void OnTlsReady(int errorCode);

    // The process-wide trust file (PEM) for the server certificates; empty: the system's store.
    static void SetTlsTrustFile(const char* path);

    // The layer's dispatch of one event (on the creating thread).
    void DispatchEvent(long event, int errorCode);

private:
    enum class TlsState { None, Handshake, Ready };
    void StepHandshake();
    void Unwatch();
    // Starts the connection to the next resolved address, the socket made anew for its family
    // when it differs; 0 when under way, else the socket error of the last address tried.
    int ConnectNext();

    std::uint64_t m_id = 0;
    long m_events = 0;
    TlsState m_tlsState = TlsState::None;
    void* m_ssl = nullptr; // SSL*
    std::string m_tlsError;
    std::vector<std::vector<unsigned char>> m_addresses; // resolved, not yet tried (sockaddr bytes)
};
